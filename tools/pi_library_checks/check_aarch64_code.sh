#!/bin/sh
# Checks that a shared library for 64-bit Raspberry Pi OS loads and runs on
# every 64-bit Pi: a little-endian AArch64 ELF64 shared object; load segments
# aligned to 64 KiB, so that it maps on kernels with 4 KiB pages (Pi 3, 4),
# 16 KiB pages (the Pi 5's own kernel) and 64 KiB pages; and nothing but
# instructions of the oldest of their cores, the Cortex-A53 (ARMv8.0-A with
# CRC). One function built for a newer core (an LSE atomic, an RCpc load, a
# crypto or dot-product instruction) would stop the library with SIGILL on a
# Pi 3 only.
#
# The instruction check is the assembler's: the disassembly is assembled
# again for the CPU (branch and address targets replaced by ".", which
# changes no opcode), and the assembler names what that CPU does not have.
#
# Usage: check_aarch64_code.sh LIBRARY READELF OBJDUMP ASSEMBLER [CPU]
#   CPU: the -mcpu the code must assemble for (cortex-a53)

set -eu
library=$1
readelf=$2
objdump=$3
assembler=$4
cpu=${5:-cortex-a53}
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$readelf" -h "$library" > "$work/header"
field() {
  sed -n "s/^ *$1: *//p" "$work/header"
}
[ "$(field Class)" = ELF64 ] || fail "class $(field Class), expected ELF64"
case "$(field Data)" in
  *little\ endian*) ;;
  *) fail "data $(field Data), expected little endian" ;;
esac
[ "$(field Machine)" = AArch64 ] || fail "machine $(field Machine), expected AArch64"
[ "$(field Type)" = "DYN (Shared object file)" ] || fail "type $(field Type), expected a shared object"

# "  LOAD  0x000000 0x0000000000000000 0x0000000000000000 0x000cf8 0x000cf8 R E 0x10000"
alignments=$("$readelf" -lW "$library" | awk '$1 == "LOAD" { print $NF }')
[ -n "$alignments" ] || fail "no LOAD segments"
for alignment in $alignments; do
  if [ $((alignment)) -lt $((0x10000)) ]; then
    fail "a LOAD segment aligned to $alignment, less than 64 KiB (0x10000): it does not map on a kernel with larger pages"
  fi
done

# "     ac8:	b.eq	c9c <pi_dht_read+0x30c>  // b.none" -> "	b.eq	."
"$objdump" -d --no-show-raw-insn "$library" | awk -F '\t' '
  NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
    operands = (NF >= 3) ? $3 : ""
    sub(/[ \t]*\/\/.*/, "", operands)
    sub(/[0-9a-f]+ <[^>]*>$/, ".", operands)
    print "\t" $2 "\t" operands
  }' > "$work/code.s"
instructions=$(grep -c . "$work/code.s" || true)
[ "$instructions" -gt 0 ] || fail "no code in $library"
. "$(dirname "$0")/assemble_again.sh"
assemble_again "$work/code.s" "$instructions" "$cpu" "$assembler" -mcpu="$cpu"

[ "$failed" -eq 0 ] || exit 1
echo "OK: AArch64 ELF64, LOAD segments aligned to" $alignments", $instructions instructions, all of the $cpu"
