#!/bin/sh
# Checks that every instruction of a 32-bit ARM file (the library or a
# program) is one the Pi 1 / Zero's ARM1176JZF-S executes: ARMv6 (ARMv6KZ)
# ARM code, Thumb-1 code, VFPv2 floating point. Every executable section is
# read (.text, .init, .fini, .plt: start files, the linker's PLT entries and
# stubs as well as the compiled code), in the state its mapping symbols give
# (ARM, Thumb or data), so the file must not be stripped.
#
# The check is the assembler's: the disassembly is assembled again for the
# CPU (branch targets replaced by ".", which changes no opcode, data left
# out), and the assembler names what that CPU does not have: a Thumb-2
# instruction such as mov.w or an IT block, movw, ubfx, sdiv, dmb, a VFPv3
# immediate move or d16 to d31.
#
# Usage: check_arm_code.sh FILE READELF OBJDUMP ASSEMBLER [CPU [FPU]]
#   CPU, FPU: what the code must assemble for (arm1176jzf-s, vfp)

set -eu
file=$1
readelf=$2
objdump=$3
assembler=$4
cpu=${5:-arm1176jzf-s}
fpu=${6:-vfp}
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$readelf" -SW "$file" | grep -q ' \.symtab '; then
  echo "FAIL: $file has no symbol table (stripped): the mapping symbols say which code is ARM, Thumb or data"
  exit 1
fi

# "  [12] .text  PROGBITS  00001400 001400 012398 00  AX  0   0  8"
sections=$("$readelf" -SW "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' |
  awk 'NF == 10 && $7 ~ /X/ { print $1 }')
[ -n "$sections" ] || fail "no executable section in $file"

arm=0
thumb=0
for section in $sections; do
  # "    1530:	f04f 0b00 	mov.w	fp, #0" (Thumb-2), "    1400:	e92d4008 	push	{r3, lr}" (ARM),
  # "    1224:	00016ddc 	.word	0x00016ddc" (data).
  "$objdump" -d -j "$section" "$file" | awk -F '\t' -v section="$section" -v counts="$work/counts.$section" '
    NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ {
      raw = $2; gsub(/ +$/, "", raw)
      op = $3
      operands = (NF >= 4) ? $4 : ""   # a comment ("@ 0x16000") is a field of its own
      if (op ~ /^\.(word|short|byte|inst|ascii)/ || op ~ /UNDEFINED|undefined|illegal/) {
        if (op ~ /^\.(word|short|byte|ascii)$/) { next }
        print "undecoded " section " " $1 " " raw " " op " " operands > "/dev/stderr"
        next
      }
      # An ARM instruction is one word, a Thumb one one or two halfwords.
      state = (length(raw) == 8 && raw !~ / /) ? "arm" : "thumb"
      if (state != current) { print "\t." state; current = state }
      gsub(/[0-9a-f]+ <[^>]*>/, ".", operands)
      # Coprocessor operations as the assembler writes them: "mcr 15, 0, r0, cr7, cr10, {5}"
      # (the ARMv6 barrier) is "mcr p15, 0, r0, cr7, cr10, 5".
      if (op ~ /^(mcr|mrc|mcrr|mrrc|cdp|ldc|stc)/ && operands ~ /^[0-9]+,/) {
        operands = "p" operands
        gsub(/[{}]/, "", operands)
      }
      # A VFP immediate as its value: "vmov.f32 s15, #112	@ 0x3f800000  1.0" is
      # "vmov.f32 s15, #1.0" (a VFPv3 instruction).
      if (op ~ /^vmov/ && operands ~ /#[0-9]+$/ && NF >= 5 && $5 ~ /^@ 0x[0-9a-f]+ +[-0-9.e+]+$/) {
        value = $5; sub(/.* /, "", value)
        sub(/#[0-9]+$/, "#" value, operands)
      }
      print "\t" op "\t" operands
      count[state]++
    }
    END { printf "%d %d\n", count["arm"], count["thumb"] > counts }' >> "$work/code.s" 2>> "$work/undecoded"
  read -r section_arm section_thumb < "$work/counts.$section"
  arm=$((arm + section_arm))
  thumb=$((thumb + section_thumb))
done
if [ -s "$work/undecoded" ]; then
  fail "words in code that the disassembler does not decode as instructions: $(head -n 5 "$work/undecoded")"
fi
[ $((arm + thumb)) -gt 0 ] || fail "no code in $file"

{ printf '\t.syntax unified\n'; cat "$work/code.s"; } > "$work/all.s"
. "$(dirname "$0")/assemble_again.sh"
assemble_again "$work/all.s" $((arm + thumb)) "$cpu with $fpu" "$assembler" -mcpu="$cpu" -mfpu="$fpu"

[ "$failed" -eq 0 ] || exit 1
echo "OK:" $sections": $arm ARM and $thumb Thumb instructions, all of the $cpu with $fpu"
