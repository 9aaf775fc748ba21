#!/bin/sh
# Runs an armhf program on the run-time libraries of the oldest system it is
# for: Raspberry Pi OS 11 has Debian 11's glibc 2.31 and GCC 10's libstdc++
# and libgcc_s. Debian 11's armhf builds of them (libc6, libstdc++6,
# libgcc-s1) are fetched with apt-get download from Debian's archive, with
# private sources, package lists and cache (the machine's own stay as they
# are), and unpacked with the package into a throwaway root, where the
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
packages="libc6 libstdc++6 libgcc-s1"

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
if [ ! -f "$cache/fetched" ]; then
  rm -rf "$cache/apt" "$cache/debs"
  mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/debs"
  : > "$cache/apt/status"
  echo "deb [arch=armhf signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bullseye main" \
    > "$cache/apt/sources.list"
  set -- \
    -o APT::Architecture=armhf \
    -o APT::Architectures::=armhf \
    -o Dir::Etc::SourceList="$cache/apt/sources.list" \
    -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$cache/apt/lists" \
    -o Dir::State::status="$cache/apt/status" \
    -o Dir::Cache="$cache/apt/cache" \
    -o Debug::NoLocking=1 \
    -o APT::Sandbox::User=root
  if ! apt-get "$@" -q update > "$cache/apt/log" 2>&1 ||
    ! (cd "$cache/debs" && apt-get "$@" -q download $packages >> "$cache/apt/log" 2>&1); then
    cat "$cache/apt/log"
    echo "skipped: Debian 11's $packages for armhf could not be fetched"
    exit 77
  fi
  touch "$cache/fetched"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for package in "$cache"/debs/*.deb "$deb"; do
  dpkg-deb --extract "$package" "$work/root"
done
glibc=$(ls "$work/root/lib/arm-linux-gnueabihf" | sed -n 's/^libc-\([0-9.]*\)\.so$/\1/p')
echo "glibc $glibc, libstdc++ $(ls "$work/root/usr/lib/arm-linux-gnueabihf" | sed -n 's/^libstdc++\.so\.\(6\.0\.[0-9]*\)$/\1/p')"
[ "$program" = packaged ] && program=$work/root/usr/bin/dht-read

status=0
qemu-arm -L "$work/root" "$program" --simulate --json || status=1
qemu-arm -L "$work/root" "$program" --simulate --every 2 --count 2 || status=1
exit $status
