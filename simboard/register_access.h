// The seam between the board's register semantics and the mechanism that
// catches the code under test's accesses to the register block.
//
// The registers are one region mapped with no access rights: the BCM block's
// page, then the RP1 window (board.h). A backend (one per processor
// architecture) turns each faulting 32-bit access into a call of on_load or
// on_store, by word index from the start of the region, and lets the code
// continue as if the access had reached a device. The core behind these calls knows nothing of
// signals or instructions. Both run inside signal handlers: no allocation, no locks that ordinary
// code could hold.
#ifndef SIMBOARD_REGISTER_ACCESS_H
#define SIMBOARD_REGISTER_ACCESS_H

#include <stddef.h>
#include <stdint.h>

namespace simboard {

// The value a 32-bit load of that word returns (with the load's effects,
// such as the clock advancing on a poll of the level register).
uint32_t on_load(unsigned wordIndex);

// Applies a 32-bit store of `value` to that word.
void on_store(unsigned wordIndex, uint32_t value);

// The backend: installs the handlers for the region [base, base + bytes),
// mapped PROT_NONE. Called once. Faults elsewhere go to the handler that was
// installed before.
void install_fault_backend(void *base, size_t bytes);

}  // namespace simboard

#endif
