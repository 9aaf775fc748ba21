// Just enough x86-64 instruction decoding for the fault backend.
#ifndef SIMBOARD_X86_INSTRUCTION_H
#define SIMBOARD_X86_INSTRUCTION_H

#include <stddef.h>
#include <stdint.h>

namespace simboard {
namespace x86 {

struct Load32 {
  unsigned length;       // bytes of the instruction
  unsigned destination;  // register number 0..15 (rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r15)
};

// Recognises `mov r32, [memory]` (opcode 8B, an optional REX prefix without
// W, no other prefix): the form compilers give a volatile 32-bit load. Any
// other instruction: false.
bool decode_load32(const uint8_t *code, Load32 *out);

// True for an instruction that only writes its memory operand (MOV forms
// 88, 89, C6, C7 behind optional prefixes); false for anything else, which
// may read it first (OR, AND, ...).
bool is_plain_store(const uint8_t *code);

}  // namespace x86
}  // namespace simboard

#endif
