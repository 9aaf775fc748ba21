# The A32 rules of the poll loop check, run after poll_loops_common.awk
# (which reads the disassembly and finds the loops); see check_poll_loops.sh.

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

# The destination register of "ldr rD, [rB, #offset]", else "". A load
# from the stack pointer is a stack slot, never the register block.
function level_load_register(i,    operands) {
  if (mnemonic_of[i] != "ldr") return ""
  operands = operands_of[i]
  if (operands ~ /\[sp, /) return ""
  if (operands !~ ("^[a-z][a-z0-9]*, \\[[a-z][a-z0-9]*, #" offset "\\]$")) return ""
  sub(/,.*/, "", operands)
  return operands
}

# "     82c:	cmp	r2, #32000	@ 0x7d00"
function without_comment(line) {
  sub(/\t@ .*/, "", line)
  return line
}

# "b	82c <pi_dht_read+0x9c>"
function branch_target(operands) {
  sub(/ .*/, "", operands)
  return operands
}

# Any form of LDR (immediate, register, byte, ...), but not from the stack.
function loads_level_offset(i) {
  return mnemonic_of[i] ~ /^ldr/ && operands_of[i] ~ ("#" offset "\\]") && operands_of[i] !~ /\[sp, /
}

# What instruction i does inside the loop [first, last].
function kind(i, first, last, level, counter) {
  if (is_call(mnemonic_of[i])) return "call"
  if (mnemonic_of[i] ~ /^(push|pop|stm|ldm|vpush|vpop)/ || operands_of[i] ~ /(^|[^a-z])sp([^a-z]|$)/) return "stack"
  if (level_load_register(i) != "") return "load"
  if ((mnemonic_of[i] == "tst" || mnemonic_of[i] == "ands") && has_register(operands_of[i], level)) return "test"
  if (mnemonic_of[i] ~ /^adds?$/ && operands_of[i] == counter ", " counter ", #1") return "increment"
  # The count against the limit, either way round (a limit in a register may
  # come first).
  if (mnemonic_of[i] == "cmp" && (index(operands_of[i], counter ", ") == 1 || operands_of[i] ~ (", " counter "$"))) return "compare"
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
