#!/bin/sh
# Checks the poll loops of the DHT read in the machine code itself. The read
# measures time by counting polls of the level register, so each poll must
# cost the same few cycles: one load of the register, a test of the pin's
# bit, a branch out, an increment of the count, a compare with the limit and
# the branch back (on AArch64 one instruction may do two of these: tbz,
# cbz, subs). No call, no clock, no stack traffic.
#
# A poll loop is an innermost loop (a backward branch and the code up to it)
# that loads from the level register's offset in the register block. Every
# such load must lie in a loop of exactly that shape; the order of the six
# instructions is the compiler's (it may put the increment after the load).
#
# Usage: check_poll_loops.sh LIBRARY OBJDUMP FUNCTION [OFFSET]
#   OFFSET: byte offset of the level register in the block (52, GPLEV0)

set -eu
library=$1
objdump=$2
function_name=$3
offset=${4:-52}

disassembly=$("$objdump" -d --no-show-raw-insn "$library" |
  awk -v name="<$function_name>:" '$2 == name { inside = 1; next } inside && NF == 0 { exit } inside')
if [ -z "$disassembly" ]; then
  echo "FAIL: no function $function_name in $library"
  exit 1
fi
# A32 or A64 code, as objdump names the architecture ("architecture: aarch64, ...").
case $("$objdump" -f "$library" | sed -n 's/^architecture: \([^,]*\).*/\1/p') in
  aarch64*) rules=poll_loops_a64.awk ;;
  *) rules=poll_loops.awk ;;
esac
here=$(dirname "$0")
printf '%s\n' "$disassembly" |
  awk -v offset="$offset" -v function_name="$function_name" \
    -f "$here/poll_loops_common.awk" -f "$here/$rules"
