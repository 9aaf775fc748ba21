# What the poll loop checks share, whatever the instruction set: reading the
# disassembly of one function (objdump -d --no-show-raw-insn), finding its
# loops and the innermost ones that poll, and the report; see
# check_poll_loops.sh. Run before the instruction set's rules, which define:
#   without_comment(line)  the line without objdump's trailing comment;
#   is_branch(mnemonic)    a branch, conditional or not (not a call);
#   branch_target(operands) the target address's text in a branch's operands;
#   level_load_register(i) the destination of instruction i if it is the
#                          poll's load of the level word, else "";
#   loads_level_offset(i)  whether instruction i loads from the level
#                          register's offset, in any form;
#   check_shape(first, last) checks the poll loop [first, last].
# Variables: offset (of the level register, bytes) and function_name (for the
# messages).

function hex(text,    i, digit, value) {
  value = 0
  text = tolower(text)
  for (i = 1; i <= length(text); i++) {
    digit = index("0123456789abcdef", substr(text, i, 1)) - 1
    if (digit < 0) return -1
    value = value * 16 + digit
  }
  return value
}

function has_register(operands, register) {
  return index(", " operands ",", " " register ",") > 0
}

function fail(message) {
  print "FAIL: " message
  failed = 1
}

{
  line = without_comment($0)
  if (split(line, field, "\t") < 2) next
  address = field[1]
  gsub(/[ :]/, "", address)
  if (address !~ /^[0-9a-f]+$/ || field[2] ~ /^\./) next  # not code: data (a literal pool)
  count++
  where[count] = hex(address)
  mnemonic_of[count] = field[2]
  operands_of[count] = (3 in field) ? field[3] : ""
  text_of[count] = address ": " field[2] " " operands_of[count]
  target_of[count] = -1
  if (is_branch(field[2])) target_of[count] = hex(branch_target(operands_of[count]))
  delete field
}

END {
  # A loop: a branch back to an address at or before itself, and the code
  # from there up to the branch.
  loops = 0
  for (i = 1; i <= count; i++) {
    if (target_of[i] >= 0 && target_of[i] <= where[i]) {
      for (first = i; first > 1 && where[first - 1] >= target_of[i]; first--) { }
      loops++
      loop_first[loops] = first
      loop_last[loops] = i
    }
  }
  poll_loops = 0
  for (l = 1; l <= loops; l++) {
    innermost = 1
    for (m = 1; m <= loops; m++) {
      if (m != l && loop_first[m] >= loop_first[l] && loop_last[m] <= loop_last[l]) innermost = 0
    }
    polls = 0
    for (i = loop_first[l]; i <= loop_last[l]; i++) {
      if (level_load_register(i) != "") polls = 1
    }
    if (!innermost || !polls) continue
    poll_loops++
    for (i = loop_first[l]; i <= loop_last[l]; i++) in_poll_loop[i] = 1
    check_shape(loop_first[l], loop_last[l])
  }
  # Any load from the level register's offset belongs in one.
  for (i = 1; i <= count; i++) {
    if (loads_level_offset(i) && !in_poll_loop[i]) {
      fail("a load of the level register outside a poll loop: " text_of[i])
    }
  }
  if (poll_loops == 0) fail("no poll loop in " function_name)
  if (failed) exit 1
  print "OK: " poll_loops " poll loops in " function_name ", each a load, a test, a branch, an increment, a compare and a branch"
}
