#!/bin/sh
# Builds a sysroot holding Debian's Java runtime for an ARM architecture
# (armhf or arm64), so that Java tests can run in an ARM JVM under QEMU's
# user-mode emulator on this machine:
#
#   qemu-arm -L SYSROOT SYSROOT/usr/lib/jvm/java-17-openjdk-armhf/bin/java ...
#   qemu-aarch64 -L SYSROOT SYSROOT/usr/lib/jvm/java-17-openjdk-arm64/bin/java ...
#
# The packages are fetched and unpacked by cmake/debian_target_sysroot.sh
# (private package lists: the machine's package architectures and installed
# packages stay as they are).
#
# Usage: make_jvm_sysroot.sh ARCHITECTURE DIRECTORY
#   ARCHITECTURE  the Debian architecture: armhf or arm64
#   DIRECTORY/apt      private package lists and downloaded packages
#   DIRECTORY/sysroot  the unpacked runtime
# Running it again reuses what is there; it prints the java launcher's path.

set -eu
architecture=$1
directory=$2
case "$architecture" in
  armhf | arm64) ;;
  *)
    echo "make_jvm_sysroot: architecture '$architecture': armhf or arm64" >&2
    exit 2
    ;;
esac
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
sysroot=$directory/sysroot
java_home=/usr/lib/jvm/java-17-openjdk-$architecture

# The runtime and the libraries its own libraries need (see the NEEDED check
# at the end, which names anything missing).
packages="openjdk-17-jre-headless libc6 libgcc-s1 libstdc++6 zlib1g"

if [ ! -x "$sysroot$java_home/bin/java" ]; then
  sh "$(dirname "$0")/../../../cmake/debian_target_sysroot.sh" "$architecture" "$directory" $packages
fi

# The launcher and the libraries a headless program loads must find what
# they need inside the sysroot (the desktop, sound and smart-card libraries
# of the package are left without theirs).
missing=""
for part in bin/java lib/libjli.so lib/server/libjvm.so lib/libjsig.so lib/libjava.so lib/libjimage.so \
    lib/libzip.so lib/libnio.so lib/libnet.so lib/libverify.so; do
  library=$sysroot$java_home/$part
  [ -f "$library" ] || { missing="$missing $part"; continue; }
  for needed in $(readelf -d "$library" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [ -z "$(find "$sysroot/lib" "$sysroot/usr/lib" "$sysroot$java_home/lib" -name "$needed" 2>/dev/null | head -n 1)" ]; then
      missing="$missing $needed(${library##*/})"
    fi
  done
done
if [ -n "$missing" ]; then
  echo "make_jvm_sysroot: libraries not in the sysroot:$missing" >&2
  exit 1
fi
echo "$sysroot$java_home/bin/java"
