# The A64 rules of the poll loop check, run after poll_loops_common.awk
# (which reads the disassembly and finds the loops); see check_poll_loops.sh.
#
# The six parts of a poll are those of the A32 loop (poll_loops.awk); an A64
# instruction may do two of them at once: tbz / tbnz tests the pin's bit of
# the loaded word and branches, cbz / cbnz branches on the masked word,
# adds / subs counts and compares.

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

function is_one(text) {
  return text == "#1" || text == "#0x1"
}

# "     ac4:	cmp	w0, w2", "     ac8:	b.eq	c9c <pi_dht_read+0x30c>  // b.none"
function without_comment(line) {
  sub(/[ \t]*\/\/.*/, "", line)
  return line
}

# The target is the last operand but its symbol: "tbnz w1, #4, ac4 <f+0x34>".
function branch_target(operands) {
  sub(/ <.*/, "", operands)
  sub(/.*, /, "", operands)
  return operands
}

# Any load, of any form and size.
function loads_level_offset(i) {
  return mnemonic_of[i] ~ /^ld/ && operands_of[i] ~ ("#" offset "\\]")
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
  if (m == "cmp" && counter != "" && (operand(i, 1) == counter || operand(i, 2) == counter)) return "compare"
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
