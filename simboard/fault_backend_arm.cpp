// The fault mechanism of the simulated board on 32-bit ARM.
//
// The register block is a page without access rights, so every load and
// store the library makes to it faults. ARM has no trap flag to let the
// instruction run once and stop right after it, so the SIGSEGV handler does
// the instruction's work itself: it decodes the A32 word transfer at the
// faulting pc (LDR / STR, immediate or shifted-register offset, pre- or
// post-indexed, with or without writeback), asks the board core for the
// loaded value or hands it the stored one, updates the registers in the
// signal context and resumes at the next instruction.
//
// Only these forms are emulated; they are what the compiler makes of the
// library's 32-bit volatile accesses. Anything else touching the block (a
// byte or halfword access, LDM / STM, a VFP transfer, Thumb code) is a fault
// in the board or its user and stops the process with a message. Faults
// elsewhere go to the handler that was installed before this one.
//
// The fault address comes from si_addr: QEMU's user-mode emulation leaves
// uc_mcontext.fault_address at 0.

#include "emulating_fault_handler.h"
#include "register_access.h"
#include "signal_chain.h"

#include <stddef.h>
#include <stdint.h>
#include <ucontext.h>

namespace simboard {
namespace {

constexpr uint32_t CPSR_THUMB = 1u << 5;
constexpr uint32_t CPSR_CARRY = 1u << 29;
constexpr unsigned PC = 15;

// mcontext_t lists r0 to r10, fp, ip, sp, lr and pc in register order, so
// register n is the n-th word from arm_r0.
static_assert(offsetof(mcontext_t, arm_pc) - offsetof(mcontext_t, arm_r0) ==
                  15 * sizeof(unsigned long),
              "core registers in mcontext_t are not in register order");

unsigned long &core_register(mcontext_t &context, unsigned number) {
  return (&context.arm_r0)[number];
}

// The offset register shifted by an immediate, as the addressing mode says
// (bits 11..5: amount and type; amount 0 means 32 for LSR and ASR, RRX for ROR).
uint32_t shifted(uint32_t value, uint32_t instruction, uint32_t cpsr) {
  const unsigned amount = (instruction >> 7) & 0x1F;
  switch ((instruction >> 5) & 0x3) {
    case 0:  // LSL
      return value << amount;
    case 1:  // LSR
      return amount == 0 ? 0 : value >> amount;
    case 2:  // ASR
      return static_cast<uint32_t>(static_cast<int32_t>(value) >> (amount == 0 ? 31 : amount));
    default:  // ROR, or RRX when the amount is 0
      if (amount == 0) {
        return ((cpsr & CPSR_CARRY) != 0 ? 0x80000000u : 0) | (value >> 1);
      }
      return (value >> amount) | (value << (32 - amount));
  }
}

void emulate_access(mcontext_t &context, uintptr_t address, uintptr_t base) {
  const uintptr_t pc = context.arm_pc;
  const uint32_t cpsr = static_cast<uint32_t>(context.arm_cpsr);
  if ((cpsr & CPSR_THUMB) != 0) {
    die_at("Thumb code accessed the register block", pc, *reinterpret_cast<const uint16_t *>(pc));
  }
  const uint32_t instruction = *reinterpret_cast<const uint32_t *>(pc);

  // Single data transfer, A32: cond 01 I P U B W L Rn Rd offset. A shifted
  // register offset has bit 4 clear (set, it is a media instruction).
  const bool registerOffset = ((instruction >> 25) & 1) != 0;
  if ((instruction >> 28) == 0xF || ((instruction >> 26) & 0x3) != 0x1 ||
      (registerOffset && ((instruction >> 4) & 1) != 0)) {
    die_at("not a word load or store on the register block", pc, instruction);
  }
  const bool preIndexed = ((instruction >> 24) & 1) != 0;
  const bool up = ((instruction >> 23) & 1) != 0;
  const bool byte = ((instruction >> 22) & 1) != 0;
  const bool writeBack = ((instruction >> 21) & 1) != 0;
  const bool load = ((instruction >> 20) & 1) != 0;
  const unsigned rn = (instruction >> 16) & 0xF;
  const unsigned rd = (instruction >> 12) & 0xF;
  const unsigned rm = instruction & 0xF;
  if (byte) {
    die_at("byte access to the register block", pc, instruction);
  }
  if (!preIndexed && writeBack) {
    die_at("LDRT/STRT on the register block", pc, instruction);
  }
  if (rn == PC || rd == PC || (registerOffset && rm == PC)) {
    die_at("pc as an operand of a register block access", pc, instruction);
  }
  const bool updatesBase = !preIndexed || writeBack;
  if (updatesBase && rn == rd) {
    die_at("writeback into the transferred register", pc, instruction);
  }

  const uint32_t rnValue = static_cast<uint32_t>(core_register(context, rn));
  const uint32_t offset =
      registerOffset ? shifted(static_cast<uint32_t>(core_register(context, rm)), instruction, cpsr)
                     : (instruction & 0xFFF);
  const uint32_t offsetAddress = up ? rnValue + offset : rnValue - offset;
  const uint32_t accessed = preIndexed ? offsetAddress : rnValue;

  const unsigned wordIndex = checked_word_index(accessed, address, base, pc, instruction);
  if (load) {
    core_register(context, rd) = on_load(wordIndex);
  } else {
    on_store(wordIndex, static_cast<uint32_t>(core_register(context, rd)));
  }
  if (updatesBase) {
    core_register(context, rn) = offsetAddress;
  }
  context.arm_pc = pc + 4;
}

}  // namespace

void install_fault_backend(void *base, size_t bytes) {
  install_emulating_fault_handler(base, bytes, emulate_access);
}

}  // namespace simboard
