#!/bin/sh
# Checks what a shared library for the Pi needs at run time: the C library
# alone, and no glibc symbol version newer than the oldest system it is to
# run on (Raspberry Pi OS 11 ships glibc 2.31). Every undefined symbol must
# be bound to a versioned C library symbol: a library linked without
# libc.so.6 on its command line has no NEEDED entry and loads only where
# the program happens to bring the C library along.
#
# Usage: check_dependencies.sh LIBRARY READELF [NEWEST_GLIBC]

set -eu
library=$1
readelf=$2
newest=${3:-2.31}
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
  fail "NEEDED entries: '$(echo $needed)', expected libc.so.6 alone"
fi

# Version requirements of the dynamic symbols, e.g. GLIBC_2.4, GLIBC_2.17.
versions=$("$readelf" -V "$library" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -u -V)
for version in $versions; do
  if [ "$(printf '%s\n%s\n' "$version" "$newest" | sort -V | tail -n 1)" != "$newest" ]; then
    fail "needs GLIBC_$version, newer than GLIBC_$newest"
  fi
done

# Undefined dynamic symbols (other than the null entry) without a version.
unversioned=$("$readelf" --dyn-syms -W "$library" |
  awk '$7 == "UND" && $8 != "" && $8 !~ /@/ { print $8 }')
if [ -n "$unversioned" ]; then
  fail "undefined symbols without a version: $(echo $unversioned)"
fi

[ "$failed" -eq 0 ] || exit 1
echo "OK: needs libc.so.6 only, glibc versions: $(echo $versions)"
