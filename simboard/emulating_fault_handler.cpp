/*
 * Turns faults inside one region into emulated accesses. on_fault passes foreign signals to the
 * earlier handler and gives the rest to g_emulate, which edits the saved context the thread
 * resumes from. That emulator calls checked_word_index to cross-check its decoding.
 */
#include "emulating_fault_handler.h"

#include "signal_chain.h"

#include <signal.h>
#include <string.h>

namespace simboard {
namespace {

// The region's address and length; zero until the first install. Written
// before the handler is installed, read only by the handler.
volatile uintptr_t g_base = 0;
volatile uintptr_t g_bytes = 0;
EmulateAccess g_emulate = nullptr;
struct sigaction g_previous_segv;
bool g_installed = false;

void on_fault(int signal, siginfo_t *info, void *contextPointer) {
  const uintptr_t base = g_base;
  const uintptr_t bytes = g_bytes;
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // A sent signal (si_code 0 or less) carries no fault address.
  if (info->si_code <= 0 || base == 0 || address < base || address - base >= bytes) {
    // With base 0x1000 and 0x1000 bytes, 0x1ffc is inside and 0x2000 is passed on.
    pass_on(g_previous_segv, signal, info, contextPointer, "SIGSEGV");
    return;
  }
  const ErrnoKeeper keepErrno;
  g_emulate(static_cast<ucontext_t *>(contextPointer)->uc_mcontext, address, base);
}

}  // namespace

unsigned checked_word_index(uint64_t accessed, uintptr_t address, uintptr_t base, uintptr_t pc,
                            uint32_t instruction) {
  if (accessed != address) {
    die_at("decoded address differs from the fault address", pc, instruction);
  }
  if ((address & 0x3) != 0) {
    die_at("unaligned access to the register block", pc, instruction);
  }
  return static_cast<unsigned>((address - base) / 4);
}

void install_emulating_fault_handler(void *base, size_t bytes, EmulateAccess emulate) {
  g_emulate = emulate;
  g_bytes = bytes;
  g_base = reinterpret_cast<uintptr_t>(base);
  // A second sigaction would save on_fault as its own predecessor, so foreign faults would be
  // passed back to it.
  if (g_installed) {
    return;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fault;
  // SA_NODEFER is absent, so a fault inside the emulator kills the process instead of recursing.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, &g_previous_segv) != 0) {
    die("sigaction failed");
  }
  g_installed = true;
}

}  // namespace simboard
