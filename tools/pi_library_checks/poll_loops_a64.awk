# Reads the disassembly of one function (objdump -d --no-show-raw-insn, A64)
# and checks its poll loops; see check_poll_loops.sh. Variables: offset (of
# the level register, bytes) and function_name (for the messages).
#
# The six parts of a poll are those of the A32 loop (poll_loops.awk); an A64
# instruction may do two of them at once: tbz / tbnz tests the pin's bit of
# the loaded word and branches, cbz / cbnz branches on the masked word,
# adds / subs counts and compares.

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

function is_conditional_branch(mnemonic) {
  return mnemonic ~ /^(b\.(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)|cbz|cbnz|tbz|tbnz)$/
}

function is_branch(mnemonic) {
  return mnemonic == "b" || is_conditional_branch(mnemonic)
}

function is_call(mnemonic) {
  return mnemonic ~ /^(bl|blr|br|blra.*|bra.*|svc|hvc|smc)$/
}

# The destination register of "ldr wD, [xB, #offset]" (a 32-bit load of the
# level word), else "".
function level_load_register(i,    operands) {
  if (mnemonic_of[i] != "ldr") return ""
  operands = operands_of[i]
  if (operands !~ ("^w[0-9]+, \\[x[0-9]+, #" offset "\\]$")) return ""
  sub(/,.*/, "", operands)
  return operands
}

function operand(i, n,    parts) {
  split(operands_of[i], parts, ", ")
  return (n in parts) ? parts[n] : ""
}

function has_register(operands, register) {
  return index(", " operands ",", " " register ",") > 0
}

function is_one(text) {
  return text == "#1" || text == "#0x1"
}

function fail(message) {
  print "FAIL: " message
  failed = 1
}

{
  # "     ac4:	cmp	w0, w2", "     ac8:	b.eq	c9c <pi_dht_read+0x30c>  // b.none"
  line = $0
  sub(/[ \t]*\/\/.*/, "", line)
  if (split(line, field, "\t") < 2) next
  address = field[1]
  gsub(/[ :]/, "", address)
  if (address !~ /^[0-9a-f]+$/ || field[2] ~ /^\./) next  # not code: data
  count++
  where[count] = hex(address)
  mnemonic_of[count] = field[2]
  operands_of[count] = (3 in field) ? field[3] : ""
  text_of[count] = address ": " field[2] " " operands_of[count]
  target_of[count] = -1
  if (is_branch(field[2])) {
    # The target is the last operand but its symbol: "tbnz w1, #4, ac4 <f+0x34>".
    target = operands_of[count]
    sub(/ <.*/, "", target)
    sub(/.*, /, "", target)
    target_of[count] = hex(target)
  }
  delete field
}

# What instruction i does inside the loop [first, last], as a list of the
# parts it plays ("test out", "increment compare", ...), or "call", "stack",
# "other".
function kinds(i, first, last, level, masked, counter,    m, ops, branch) {
  m = mnemonic_of[i]
  ops = operands_of[i]
  if (is_call(m)) return "call"
  if (m ~ /^(ldp|stp)/ || ops ~ /(^|[^a-z])(sp|wsp)([^a-z]|$)/) return "stack"
  if (level_load_register(i) != "") return "load"
  branch = ""
  if (is_conditional_branch(m)) {
    if (i == last && target_of[i] == where[first]) branch = "back"
    else if (target_of[i] < where[first] || target_of[i] > where[last]) branch = "out"
  }
  if (level != "" && ((m == "tst" && has_register(ops, level)) ||
      ((m == "ands" || m == "and") && (operand(i, 2) == level || operand(i, 3) == level)))) {
    return "test"
  }
  if ((m == "tbz" || m == "tbnz") && operand(i, 1) == level && branch != "") return "test " branch
  if ((m == "cbz" || m == "cbnz") && masked != "" && operand(i, 1) == masked && branch != "") return branch
  if (m ~ /^b\./ && branch != "") return branch
  if (m ~ /^(add|sub)s?$/ && counter != "" && operand(i, 1) == counter && operand(i, 2) == counter && is_one(operand(i, 3))) {
    return m ~ /s$/ ? "increment compare" : "increment"
  }
  if (m == "cmp" && counter != "" && operand(i, 1) == counter) return "compare"
  return "other"
}

function check_shape(first, last,    i, level, masked, counter, seen, k, n, part, parts, listing, problems, m) {
  level = ""
  masked = ""
  counter = ""
  for (i = first; i <= last; i++) {
    if (level_load_register(i) != "") level = level_load_register(i)
  }
  for (i = first; i <= last; i++) {
    m = mnemonic_of[i]
    if (m ~ /^(add|sub)s?$/ && operand(i, 1) == operand(i, 2) && is_one(operand(i, 3))) counter = operand(i, 1)
    # "and wM, wX, wY" with the level word: its result is the pin's bit.
    if (m == "and" && level != "" && (operand(i, 2) == level || operand(i, 3) == level)) masked = operand(i, 1)
  }
  for (i = first; i <= last; i++) {
    k = kinds(i, first, last, level, masked, counter)
    n = split(k, parts, " ")
    for (part = 1; part <= n; part++) seen[parts[part]]++
    listing = listing "\n    " text_of[i] "    (" k ")"
  }
  problems = ""
  if (seen["call"]) problems = problems "; a call inside"
  if (seen["stack"]) problems = problems "; stack traffic inside"
  if (seen["other"]) problems = problems "; instructions that are none of the six"
  if (seen["load"] != 1 || seen["test"] != 1 || seen["increment"] != 1 || seen["compare"] != 1 ||
      seen["out"] != 1 || seen["back"] != 1) {
    problems = problems "; not one each of load, test, increment, compare, branch out, branch back"
  }
  if (problems != "") {
    fail("the poll loop at " text_of[first] " is not a plain poll" problems "; " (last - first + 1) " instructions" listing)
  }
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
  # Any load from the level register's offset, of any form and size, belongs
  # in one.
  for (i = 1; i <= count; i++) {
    if (mnemonic_of[i] ~ /^ld/ && operands_of[i] ~ ("#" offset "\\]") && !in_poll_loop[i]) {
      fail("a load of the level register outside a poll loop: " text_of[i])
    }
  }
  if (poll_loops == 0) fail("no poll loop in " function_name)
  if (failed) exit 1
  print "OK: " poll_loops " poll loops in " function_name ", each a load, a test, a branch, an increment, a compare and a branch"
}
