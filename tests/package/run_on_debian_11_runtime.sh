#!/bin/sh
# Runs an armhf program on the run-time libraries of the oldest system it is
# for: Raspberry Pi OS 11 has Debian 11's glibc 2.31 and GCC 10's libstdc++
# and libgcc_s, and mosquitto 2.0's libmosquitto (with OpenSSL 1.1). Debian
# 11's armhf builds of them (libc6, libstdc++6, libgcc-s1, libmosquitto1,
# libssl1.1) are fetched and unpacked by cmake/debian_target_sysroot.sh
# (private sources and package lists: the machine's own stay as they are),
# and a copy of them with the package unpacked over it is a throwaway root, where the
# program reads the simulated sensor under qemu-arm, once and logging
# (which blocks signals).
#
# Usage: run_on_debian_11_runtime.sh CACHE_DIR DEB PROGRAM
#   CACHE_DIR: the fetched packages, kept for the next run
#   PROGRAM: "packaged" for the package's dht-read, or a path
# Exit status 77 (the test is skipped) when Debian 11's packages cannot be
# fetched.

set -eu
cache=$1 deb=$2 program=$3
packages="libc6 libstdc++6 libgcc-s1 libmosquitto1 libssl1.1"

fetch=$(dirname "$0")/../../cmake/debian_target_sysroot.sh
mkdir -p "$cache"
# $packages is a list of words: split on purpose.
# shellcheck disable=SC2086
if ! sh "$fetch" --suite bullseye armhf "$cache" $packages > "$cache/log" 2>&1; then
  cat "$cache/log"
  echo "skipped: Debian 11's $packages for armhf could not be fetched"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$cache/sysroot" "$work/root"
dpkg-deb --extract "$deb" "$work/root"
glibc=$(ls "$work/root/lib/arm-linux-gnueabihf" | sed -n 's/^libc-\([0-9.]*\)\.so$/\1/p')
echo "glibc $glibc, libstdc++ $(ls "$work/root/usr/lib/arm-linux-gnueabihf" | sed -n 's/^libstdc++\.so\.\(6\.0\.[0-9]*\)$/\1/p')"
[ "$program" = packaged ] && program=$work/root/usr/bin/dht-read

status=0
qemu-arm -L "$work/root" "$program" --simulate --json || status=1
qemu-arm -L "$work/root" "$program" --simulate --every 2 --count 2 || status=1
exit $status
