# Reads the disassembly of one function (objdump -d --no-show-raw-insn, A32)
# and checks its poll loops; see check_poll_loops.sh. Variables: offset (of
# the level register, bytes) and function_name (for the messages).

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

function is_branch(mnemonic) {
  return mnemonic ~ /^b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$/
}

function is_conditional(mnemonic) {
  return mnemonic != "b" && mnemonic != "bal"
}

# "ble" and "bls" are branches (b + condition), "bleq" and "blx" calls.
function is_call(mnemonic) {
  return !is_branch(mnemonic) && mnemonic ~ /^(bl|blx|bx|svc)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$/
}

# The destination register of "ldr rD, [rB, #offset]", else "".
function level_load_register(i,    operands) {
  if (mnemonic_of[i] != "ldr") return ""
  operands = operands_of[i]
  if (operands !~ ("^[a-z][a-z0-9]*, \\[[a-z][a-z0-9]*, #" offset "\\]$")) return ""
  sub(/,.*/, "", operands)
  return operands
}

function has_register(operands, register) {
  return index(", " operands ",", " " register ",") > 0
}

function fail(message) {
  print "FAIL: " message
  failed = 1
}

{
  # "     82c:	cmp	r2, #32000	@ 0x7d00"
  line = $0
  sub(/\t@ .*/, "", line)
  if (split(line, field, "\t") < 2) next
  address = field[1]
  gsub(/[ :]/, "", address)
  if (address !~ /^[0-9a-f]+$/ || field[2] ~ /^\./) next  # not code: literal pool data
  count++
  where[count] = hex(address)
  mnemonic_of[count] = field[2]
  operands_of[count] = (3 in field) ? field[3] : ""
  text_of[count] = address ": " field[2] " " operands_of[count]
  target_of[count] = -1
  if (is_branch(field[2])) {
    target = operands_of[count]
    sub(/ .*/, "", target)
    target_of[count] = hex(target)
  }
  delete field
}

# What instruction i does inside the loop [first, last].
function kind(i, first, last, level, counter) {
  if (is_call(mnemonic_of[i])) return "call"
  if (mnemonic_of[i] ~ /^(push|pop|stm|ldm|vpush|vpop)/ || operands_of[i] ~ /(^|[^a-z])sp([^a-z]|$)/) return "stack"
  if (level_load_register(i) != "") return "load"
  if ((mnemonic_of[i] == "tst" || mnemonic_of[i] == "ands") && has_register(operands_of[i], level)) return "test"
  if (mnemonic_of[i] ~ /^adds?$/ && operands_of[i] == counter ", " counter ", #1") return "increment"
  if (mnemonic_of[i] == "cmp" && index(operands_of[i], counter ", ") == 1) return "compare"
  if (is_branch(mnemonic_of[i]) && is_conditional(mnemonic_of[i])) {
    if (i == last) return "back"
    if (target_of[i] < where[first] || target_of[i] > where[last]) return "out"
  }
  return "other"
}

function check_shape(first, last,    i, level, counter, seen, k, listing, problems, ops, parts) {
  level = ""
  counter = ""
  for (i = first; i <= last; i++) {
    if (level_load_register(i) != "") level = level_load_register(i)
    ops = operands_of[i]
    if (mnemonic_of[i] ~ /^adds?$/ && split(ops, parts, ", ") == 3 && parts[1] == parts[2] && parts[3] == "#1") counter = parts[1]
  }
  for (i = first; i <= last; i++) {
    k = kind(i, first, last, level, counter)
    seen[k]++
    listing = listing "\n    " text_of[i] "    (" k ")"
  }
  problems = ""
  if (seen["call"]) problems = problems "; a call inside"
  if (seen["stack"]) problems = problems "; stack traffic inside"
  if (seen["other"]) problems = problems "; instructions that are none of the six"
  if (last - first + 1 != 6) problems = problems "; " (last - first + 1) " instructions, not 6"
  if (seen["load"] != 1 || seen["test"] != 1 || seen["increment"] != 1 || seen["compare"] != 1 ||
      seen["out"] != 1 || seen["back"] != 1) {
    problems = problems "; not one each of load, test, increment, compare, branch out, branch back"
  }
  if (problems != "") fail("the poll loop at " text_of[first] " is not a plain poll" problems listing)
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
  # Any load from the level register's offset, of any form, belongs in one.
  for (i = 1; i <= count; i++) {
    if (mnemonic_of[i] ~ /^ldr/ && operands_of[i] ~ ("#" offset "\\]") && !in_poll_loop[i]) {
      fail("a load of the level register outside a poll loop: " text_of[i])
    }
  }
  if (poll_loops == 0) fail("no poll loop in " function_name)
  if (failed) exit 1
  print "OK: " poll_loops " poll loops in " function_name ", each a load, a test, a branch, an increment, a compare and a branch"
}
