# Sourced by the instruction checks (check_arm_code.sh, check_aarch64_code.sh),
# which define fail() and objdump.
#
#   assemble_again SOURCE COUNT TARGET ASSEMBLER [OPTION...]
#
# Assembles SOURCE, a disassembly written out again, for the target CPU
# (the assembler and its options, e.g. -mcpu=cortex-a53), and fails with
# the instructions the TARGET (its description in the messages) does not
# have, as the assembler names them; with any other error the assembler
# gives, since then the check itself could not be made; or when the result
# does not hold COUNT instructions, one for each line, so that nothing was
# skipped unchecked.
assemble_again() {
  again_source=$1 again_count=$2 again_target=$3
  shift 3
  if ! "$@" -o "$again_source.o" "$again_source" > "$again_source.messages" 2>&1; then
    refused=$(sed -n "s/.*Error: selected processor does not support \`\([^ ']*\).*/\1/p;
      s/.*Error: selected FPU does not support instruction -- \`\([^ ']*\).*/\1/p" \
      "$again_source.messages" | sort -u)
    [ -z "$refused" ] || fail "instructions the $again_target does not have:" $refused
    others=$(grep 'Error:' "$again_source.messages" |
      grep -v 'selected processor does not support\|selected FPU does not support' | head -n 5 || true)
    [ -z "$others" ] || fail "the disassembly does not assemble again: $others"
  else
    again=$("$objdump" -d "$again_source.o" | grep -c '^ *[0-9a-f]*:	' || true)
    [ "$again" -eq "$again_count" ] ||
      fail "$again_count instructions disassembled, $again assembled again"
  fi
}
