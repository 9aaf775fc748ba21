/*
 * Recognises two kinds of x86-64 memory access from their first bytes: 32-bit loads, with length
 * and destination register, and stores that never read their operand.
 */
#include "x86_instruction.h"

namespace simboard {
namespace x86 {

namespace {

bool is_rex(uint8_t byte) { return (byte & 0xF0) == 0x40; }

bool is_legacy_prefix(uint8_t byte) {
  switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:  // segment overrides
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:  // operand and address size
    case 0xF0:
    case 0xF2:
    case 0xF3:  // lock, repeat
      return true;
    default:
      return false;
  }
}

// Bytes of ModRM, SIB and displacement for a memory operand; 0 for a
// register operand.
unsigned memory_operand_length(const uint8_t *modrm) {
  const unsigned mod = modrm[0] >> 6;
  const unsigned rm = modrm[0] & 7;
  if (mod == 3) {
    return 0;
  }
  unsigned length = 1;
  bool baseless = false;
  // rm 4 means a SIB byte follows; with mod 0, base 5 in it means no base register but a 32-bit
  // displacement.
  if (rm == 4) {
    length += 1;
    baseless = mod == 0 && (modrm[1] & 7) == 5;
  }
  // mod 1 carries an 8-bit displacement. mod 0 with rm 5 is RIP-relative and carries 32 bits, like
  // mod 2.
  if (mod == 1) {
    length += 1;
  } else if (mod == 2 || (mod == 0 && rm == 5) || baseless) {
    length += 4;
  }
  return length;
}

}  // namespace

bool decode_load32(const uint8_t *code, Load32 *out) {
  unsigned at = 0;
  uint8_t rex = 0;
  if (is_rex(code[at])) {
    rex = code[at++];
  }
  // REX.W would make the load 64 bits wide.
  if ((rex & 0x08) != 0 || code[at] != 0x8B) {
    return false;
  }
  ++at;
  const unsigned operand = memory_operand_length(&code[at]);
  if (operand == 0) {
    return false;
  }
  // REX.R is the register number's fourth bit: 44 8B 00 gives register 8 (r8) and length 3.
  out->destination = ((code[at] >> 3) & 7) | ((rex & 0x04) != 0 ? 8 : 0);
  out->length = at + operand;
  return true;
}

bool is_plain_store(const uint8_t *code) {
  unsigned at = 0;
  while (is_legacy_prefix(code[at]) && at < 4) {
    ++at;
  }
  // A REX prefix counts only directly before the opcode, so it is looked for after the legacy
  // prefixes.
  if (is_rex(code[at])) {
    ++at;
  }
  switch (code[at]) {
    case 0x88:
    case 0x89:
      return true;
    case 0xC6:
    case 0xC7:
      // For C6 and C7 the ModRM reg field extends the opcode, and only 0 is MOV.
      return ((code[at + 1] >> 3) & 7) == 0;
    default:
      return false;
  }
}

}  // namespace x86
}  // namespace simboard
