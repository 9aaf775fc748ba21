// What the ARM fault backends share: they cannot let the faulting
// instruction run, so their SIGSEGV handler does its work. This is the
// handler's frame: install once, chain to the handler installed before, tell
// the register region's faults from the others, keep errno. Each backend
// brings only its instruction decoding.
#ifndef SIMBOARD_EMULATING_FAULT_HANDLER_H
#define SIMBOARD_EMULATING_FAULT_HANDLER_H

#include <stddef.h>
#include <stdint.h>
#include <ucontext.h>

namespace simboard {

// Does the work of the access at `address`, which lies in the region that
// starts at `base`, and sets the context to resume after the instruction.
// Runs in the signal handler.
using EmulateAccess = void (*)(mcontext_t &context, uintptr_t address, uintptr_t base);

// The word of the region that the access at `accessed`, the address that
// the instruction at `pc` was decoded to reach, transfers: the fault's
// `address` it must be, aligned to a word; otherwise the process stops with
// a message that carries the instruction.
unsigned checked_word_index(uint64_t accessed, uintptr_t address, uintptr_t base, uintptr_t pc,
                            uint32_t instruction);

// Sets the region (every call: the region may move) and, the first time,
// installs the SIGSEGV handler that hands the region's faults to `emulate`.
void install_emulating_fault_handler(void *base, size_t bytes, EmulateAccess emulate);

}  // namespace simboard

#endif
