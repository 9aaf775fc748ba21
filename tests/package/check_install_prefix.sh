#!/bin/sh
# cmake --install with a prefix of its own (as BUILDING.md's
# "cmake --install build/rpi-armv6 --prefix /usr/local"): the pkg-config
# file names that prefix, and pkg-config's flags lead to the installed header
# and library.
#
# Usage: check_install_prefix.sh BUILD_DIR LIBDIR

set -eu
build=$1 libdir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
pc=$prefix/$libdir/pkgconfig/pi_dht.pc
cat "$pc"
grep -qxF "prefix=$prefix" "$pc" || { echo "FAIL: pi_dht.pc does not name the prefix $prefix"; exit 1; }
flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig pkg-config --cflags --libs pi_dht)
echo "pkg-config --cflags --libs pi_dht: $flags"
include=$(echo "$flags" | sed -n 's/.*-I\([^ ]*\).*/\1/p')
library=$(echo "$flags" | sed -n 's/.*-L\([^ ]*\).*/\1/p')
[ -f "$include/pi_dht/pi_dht_read.h" ] || { echo "FAIL: no pi_dht/pi_dht_read.h under $include"; exit 1; }
[ -e "$library/libpi_dht.so" ] || { echo "FAIL: no libpi_dht.so in $library"; exit 1; }
echo "ok: $include/pi_dht/pi_dht_read.h, $library/libpi_dht.so"

# The build on a Pi installed to /usr/local (DESTDIR here): the service's
# unit where systemd looks for an administrator's, naming the dht-read
# installed there, with its group's sysusers.d entry and the example.
staged=$work/staged
DESTDIR=$staged cmake --install "$build" --prefix /usr/local > "$work/install-local.log"
unit=$staged/usr/local/lib/systemd/system/pi-dht@.service
if [ -f "$staged/usr/local/bin/dht-read" ]; then
  grep -qx 'ExecStart=/usr/local/bin/dht-read --config /etc/pi-dht/%i.conf' "$unit" ||
    { echo "FAIL: no unit for /usr/local/bin/dht-read in $unit"; exit 1; }
  [ -f "$staged/usr/local/lib/sysusers.d/pi-dht.conf" ] && [ -f "$staged/etc/pi-dht/example.conf" ] ||
    { echo "FAIL: no sysusers.d entry or example configuration"; exit 1; }
  echo "ok: --prefix /usr/local: $unit"
fi
