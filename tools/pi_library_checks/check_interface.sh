#!/bin/sh
# Checks the exported interface of a library for the Pi as a caller links
# against it, the same on 32-bit and 64-bit ARM: exactly the library's own
# names are defined in the dynamic symbol table, each function a function,
# and the register pointers pi_mmio_gpio and pi_mmio_rp1 and the caller's
# clock pi_dht_block_clock data objects the size of a pointer (a volatile
# uint32_t *, a function pointer: 4 bytes on 32-bit ARM and 8 on AArch64).
#
# Usage: check_interface.sh LIBRARY READELF POINTER_BYTES NAME...
#   NAME: the exported names, from the version script

set -eu
library=$1
readelf=$2
pointer_bytes=$3
shift 3
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# "    12: 0000000000011038     8 OBJECT  GLOBAL DEFAULT   22 pi_mmio_gpio@@..."
defined=$("$readelf" --dyn-syms -W "$library" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" { sub(/@.*/, "", $8); print $8, $4, $3 }')

names=" $* "
for name in "$@"; do
  entry=$(printf '%s\n' "$defined" | awk -v name="$name" '$1 == name { print $2, $3 }')
  if [ -z "$entry" ]; then
    fail "$name is not exported"
    continue
  fi
  type=${entry% *}
  size=${entry#* }
  case "$name" in
    pi_mmio_gpio | pi_mmio_rp1 | pi_dht_block_clock)
      [ "$type" = OBJECT ] && [ "$size" = "$pointer_bytes" ] ||
        fail "$name: $type of $size bytes, expected an OBJECT of $pointer_bytes bytes (a pointer)"
      ;;
    *)
      [ "$type" = FUNC ] || fail "$name: $type, expected FUNC"
      ;;
  esac
done

extra=$(printf '%s\n' "$defined" | while read -r name type size; do
  case "$names" in
    *" $name "*) ;;
    *) echo "$name" ;;
  esac
done)
[ -z "$extra" ] || fail "exported but not the library's own:" $extra

[ "$failed" -eq 0 ] || exit 1
echo "OK: exports $# names, the register pointers of $pointer_bytes bytes, the others functions"
