#!/bin/sh
# Unpacks the Debian package into a throwaway root, builds the consumer in
# consumer/ against that tree the way a user would (pkg-config, or
# find_package), and runs it: its read goes to the simulated board, which a
# preload attaches to the packaged library before main.
#
# Usage: build_and_run_consumer.sh pkg-config|cmake DEB LIBDIR CONSUMER_DIR C_COMPILER PRELOAD
# Environment: CONSUMER_TOOLCHAIN (CMake toolchain file of a cross build) and
# CONSUMER_EMULATOR (the command that runs the target's programs, with its
# options), both empty for a build for this machine.

set -eu
mode=$1 deb=$2 libdir=$3 consumer=$4 cc=$5 preload=$6
toolchain=${CONSUMER_TOOLCHAIN:-}
emulator=${CONSUMER_EMULATOR:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb --extract "$deb" "$root"

case $mode in
  pkg-config)
    # Only the unpacked tree's .pc file, none of this machine's; its paths
    # (under /usr) taken inside the tree, as in any sysroot.
    flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root \
      pkg-config --cflags --libs pi_dht)
    echo "pkg-config --cflags --libs pi_dht: $flags"
    set -x
    "$cc" -std=c99 -Wall -Wextra -Werror -o "$work/read_once" "$consumer/read_once.c" $flags
    set +x
    ;;
  cmake)
    if [ -n "$toolchain" ]; then
      # A cross build finds packages under its root path only: the unpacked
      # tree is one more root, as a sysroot holding the package would be.
      cat > "$work/toolchain.cmake" <<TOOLCHAIN
include($toolchain)
list(APPEND CMAKE_FIND_ROOT_PATH $root)
TOOLCHAIN
      set -- -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_PREFIX_PATH=/usr
    else
      set -- -DCMAKE_PREFIX_PATH="$root/usr"
    fi
    set -x
    cmake -S "$consumer" -B "$work/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Werror" "$@" > "$work/configure.log" \
      || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build"
    set +x
    grep -q "pi_dht_DIR:PATH=$root/usr/$libdir/cmake/pi_dht" "$work/build/CMakeCache.txt" \
      || { echo "FAIL: find_package did not find the unpacked package"; grep pi_dht_DIR "$work/build/CMakeCache.txt"; exit 1; }
    cp "$work/build/read_once" "$work/read_once"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

# It runs with the packaged library, found where the package put it.
libraries=$root/usr/$libdir
if [ -n "$emulator" ]; then
  output=$($emulator -E LD_LIBRARY_PATH="$libraries" -E LD_PRELOAD="$preload" "$work/read_once")
else
  output=$(LD_LIBRARY_PATH="$libraries" LD_PRELOAD="$preload" "$work/read_once")
fi
echo "$output"
[ "$output" = "status 0: 21.5 C, 48.0 %RH" ] || { echo "FAIL: unexpected output"; exit 1; }
