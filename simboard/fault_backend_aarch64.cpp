// The fault mechanism of the simulated board on AArch64.
//
// The registers (the BCM block and the RP1 window, one region) are mapped
// without access rights, so every load and store the library makes to them
// faults. As on 32-bit ARM there is no trap
// flag to run the instruction once and stop right after it, so the SIGSEGV
// handler does the instruction's work itself: it decodes the A64 32-bit
// register transfer at the faulting pc (LDR, LDRSW or STR of a W register;
// unsigned scaled offset, unscaled offset (LDUR / STUR), pre- or
// post-indexed, or register offset, extended and optionally scaled), asks
// the board core for the loaded value or hands it the stored one, updates
// the registers in the signal context and resumes at the next instruction.
//
// Only these forms are emulated; they are what the compiler makes of the
// library's 32-bit volatile accesses. Anything else touching the block (a
// byte, halfword or doubleword access, a pair, an exclusive or acquire /
// release access, an atomic, a SIMD / FP register transfer) is a fault in
// the board or its user and stops the process with a message that carries
// the instruction word. Faults elsewhere go to the handler that was
// installed before this one.
//
// The fault address comes from si_addr, as in the 32-bit backend.

#include "emulating_fault_handler.h"
#include "register_access.h"
#include "signal_chain.h"

#include <stddef.h>
#include <stdint.h>
#include <ucontext.h>

namespace simboard {
namespace {

// Register number 31 is the stack pointer as a base register, and the zero
// register (WZR / XZR) as a transferred or offset register.
constexpr unsigned SP_OR_ZR = 31;

uint32_t bits(uint32_t word, unsigned high, unsigned low) {
  return (word >> low) & ((1u << (high - low + 1)) - 1);
}

// The type mcontext_t stores registers in.
using Register = unsigned long long;

// A base register: the stack pointer for 31.
Register &base_register(mcontext_t &context, unsigned number) {
  return number == SP_OR_ZR ? context.sp : context.regs[number];
}

// A transferred or offset register: zero for 31.
Register value_register(const mcontext_t &context, unsigned number) {
  return number == SP_OR_ZR ? 0 : context.regs[number];
}

// The offset register extended as the option field says (UXTW, LSL, SXTW,
// SXTX) and shifted left by 2 when S is set (scaled by the access size).
// False for the option values that are not allocated.
bool register_offset(const mcontext_t &context, uint32_t instruction, uint64_t *offset) {
  const uint64_t rm = value_register(context, bits(instruction, 20, 16));
  uint64_t extended;
  switch (bits(instruction, 15, 13)) {
    case 0x2:  // UXTW
      extended = static_cast<uint32_t>(rm);
      break;
    case 0x3:  // LSL (UXTX)
    case 0x7:  // SXTX
      extended = rm;
      break;
    case 0x6:  // SXTW
      extended = static_cast<uint64_t>(
          static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(rm))));
      break;
    default:
      return false;
  }
  *offset = extended << (bits(instruction, 12, 12) != 0 ? 2 : 0);
  return true;
}

void emulate_access(mcontext_t &context, uintptr_t address, uintptr_t base) {
  const uint64_t pc = context.pc;
  const uint32_t instruction = *reinterpret_cast<const uint32_t *>(pc);

  // Load / store of a single register: size 111 V 0x opc ... Rn Rt.
  if (bits(instruction, 29, 27) != 0x7 || bits(instruction, 25, 25) != 0) {
    die_at("not a 32-bit load or store on the register block", pc, instruction);
  }
  if (bits(instruction, 26, 26) != 0) {
    die_at("SIMD / FP register transfer on the register block", pc, instruction);
  }
  if (bits(instruction, 31, 30) != 0x2) {
    die_at("access of another size than 32 bits to the register block", pc, instruction);
  }
  // opc: 00 STR, 01 LDR, 10 LDRSW; 11 is not allocated for this size.
  const uint32_t opc = bits(instruction, 23, 22);
  if (opc == 0x3) {
    die_at("not a 32-bit load or store on the register block", pc, instruction);
  }
  const unsigned rn = bits(instruction, 9, 5);
  const unsigned rt = bits(instruction, 4, 0);
  const uint64_t rnValue = base_register(context, rn);

  uint64_t accessed;   // the address the instruction reads or writes
  uint64_t baseAfter;  // the base register afterwards
  bool writeBack = false;
  if (bits(instruction, 24, 24) != 0) {
    // Unsigned offset, scaled by 4.
    accessed = rnValue + (static_cast<uint64_t>(bits(instruction, 21, 10)) << 2);
    baseAfter = rnValue;
  } else if (bits(instruction, 21, 21) == 0) {
    // Signed 9-bit unscaled offset: LDUR / STUR, post-indexed, unprivileged,
    // pre-indexed.
    const int64_t imm9 =
        static_cast<int64_t>(static_cast<int32_t>(bits(instruction, 20, 12) << 23) >> 23);
    const uint64_t offsetAddress = rnValue + static_cast<uint64_t>(imm9);
    switch (bits(instruction, 11, 10)) {
      case 0x0:  // unscaled
        accessed = offsetAddress;
        baseAfter = rnValue;
        break;
      case 0x1:  // post-indexed
        accessed = rnValue;
        baseAfter = offsetAddress;
        writeBack = true;
        break;
      case 0x3:  // pre-indexed
        accessed = offsetAddress;
        baseAfter = offsetAddress;
        writeBack = true;
        break;
      default:
        die_at("LDTR/STTR on the register block", pc, instruction);
    }
  } else if (bits(instruction, 11, 10) == 0x2) {
    uint64_t offset = 0;
    if (!register_offset(context, instruction, &offset)) {
      die_at("not a 32-bit load or store on the register block", pc, instruction);
    }
    accessed = rnValue + offset;
    baseAfter = rnValue;
  } else {
    // Atomic memory operations and the other forms of this space.
    die_at("not a 32-bit load or store on the register block", pc, instruction);
  }
  if (writeBack && rn == rt && rn != SP_OR_ZR) {
    die_at("writeback into the transferred register", pc, instruction);
  }

  const unsigned wordIndex = checked_word_index(accessed, address, base, pc, instruction);
  if (opc == 0x0) {
    on_store(wordIndex, static_cast<uint32_t>(value_register(context, rt)));
  } else {
    const uint32_t value = on_load(wordIndex);
    if (rt != SP_OR_ZR) {
      // A W register load clears the upper half; LDRSW sign-extends.
      context.regs[rt] =
          opc == 0x1 ? static_cast<uint64_t>(value)
                     : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
    }
  }
  if (writeBack) {
    base_register(context, rn) = baseAfter;
  }
  context.pc = pc + 4;
}

}  // namespace

void install_fault_backend(void *base, size_t bytes) {
  install_emulating_fault_handler(base, bytes, emulate_access);
}

}  // namespace simboard
