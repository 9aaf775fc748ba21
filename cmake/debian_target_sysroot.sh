#!/bin/sh
# Unpacks Debian packages built for another architecture (armhf, arm64) into
# a folder of the build, to build against them or to run them under QEMU's
# user-mode emulator on this machine.
#
# The packages are fetched with apt-get download from the machine's own
# Debian sources, with private package lists, cache and status, so the
# machine's package architectures and installed packages stay as they are.
# Nothing is installed; the packages are only unpacked.
#
# Usage: debian_target_sysroot.sh [--suite SUITE] ARCHITECTURE DIRECTORY PACKAGE...
#   SUITE              another Debian release than the machine's (bullseye, say),
#                      fetched from Debian's archive with private sources
#   DIRECTORY/apt      private package lists and downloaded packages
#   DIRECTORY/sysroot  the unpacked packages
# Running it again for the same packages reuses what is there.

set -eu
suite=
if [ "${1:-}" = --suite ]; then
  suite=$2
  shift 2
fi
architecture=$1
directory=$2
shift 2
packages=$*
case "$architecture" in
  armhf | arm64) ;;
  *)
    echo "debian_target_sysroot: architecture '$architecture': armhf or arm64" >&2
    exit 2
    ;;
esac
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
apt_dir=$directory/apt
sysroot=$directory/sysroot

stamp="$architecture${suite:+ $suite}: $packages"
if [ "$(cat "$sysroot/.packages" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$apt_dir/debs"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
: > "$apt_dir/status"
set -- \
  -o APT::Architecture="$architecture" \
  -o APT::Architectures::="$architecture" \
  -o Dir::State::Lists="$apt_dir/lists" \
  -o Dir::State::status="$apt_dir/status" \
  -o Dir::Cache="$apt_dir/cache" \
  -o Debug::NoLocking=1 \
  -o APT::Sandbox::User=root
if [ -n "$suite" ]; then
  echo "deb [arch=$architecture signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    > "$apt_dir/sources.list"
  set -- "$@" -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
fi
apt-get "$@" -q update
# $packages is a list of words: split on purpose.
# shellcheck disable=SC2086
(cd "$apt_dir/debs" && apt-get "$@" -q download $packages)

rm -rf "$sysroot.partial"
mkdir -p "$sysroot.partial"
for deb in "$apt_dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$sysroot.partial"
done
# Absolute links would be followed on this machine, outside the sysroot.
find "$sysroot.partial" -type l | while read -r link; do
  target=$(readlink "$link")
  case "$target" in
    /*) ln -sfn "$sysroot$target" "$link" ;;
  esac
done
echo "$stamp" > "$sysroot.partial/.packages"
rm -rf "$sysroot"
mv "$sysroot.partial" "$sysroot"
# The links now point into $sysroot; only after the move do they resolve.
