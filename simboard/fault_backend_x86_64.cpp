// x86-64 backend: catches every access to the no-access register page.
//
// A load of the `mov r32, [mem]` form (every poll of the level register) is
// answered in the SIGSEGV handler itself: the destination register is set in
// the saved context and the instruction skipped. Any other access is
// single-stepped: the handler opens the page, puts the register's value in
// place for an instruction that reads, and sets the trap flag; the
// instruction runs on the page; the SIGTRAP that follows it hands a written
// word to the core and closes the page again. Only one instruction runs with
// the page open, and one thread at a time.
//
// Setting SIMBOARD_SINGLE_STEP=1 in the environment single-steps the loads
// too, so that both paths can be shown to agree.

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "real_calls.h"
#include "register_access.h"
#include "signal_chain.h"
#include "x86_instruction.h"

namespace simboard {

namespace {

constexpr greg_t TRAP_FLAG = 0x100;
constexpr greg_t PAGE_FAULT_WRITE = 0x2;  // bit 1 of the page fault error code

char *g_base = nullptr;
size_t g_bytes = 0;
bool g_single_step_all = false;
struct sigaction g_previous_segv;
struct sigaction g_previous_trap;

// The single-stepped access: the thread that has the page open, and what
// its instruction does with the word.
std::atomic<int> g_window_owner{0};
unsigned g_step_word = 0;
bool g_step_stores = false;

// Register numbers of the instruction encoding to their slots in gregs.
constexpr int GREG_OF_REGISTER[16] = {
    REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
    REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15,
};

void set_protection(int protection) {
  if (mprotect(g_base, g_bytes, protection) != 0) {
    die("mprotect of the register page failed");
  }
}

void on_segv(int sig, siginfo_t *info, void *context) {
  char *address = static_cast<char *>(info->si_addr);
  if (g_base == nullptr || info->si_code <= 0 || address < g_base || address >= g_base + g_bytes) {
    pass_on(g_previous_segv, sig, info, context, "SIGSEGV");
    return;
  }
  const size_t offset = static_cast<size_t>(address - g_base);
  if (offset % 4 != 0) {
    die("unaligned access to the register block");
  }
  const unsigned word = static_cast<unsigned>(offset / 4);
  const ErrnoKeeper keepErrno;
  greg_t *regs = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
  const uint8_t *code = reinterpret_cast<const uint8_t *>(regs[REG_RIP]);
  const bool writes = (regs[REG_ERR] & PAGE_FAULT_WRITE) != 0;

  x86::Load32 load;
  if (!writes && !g_single_step_all && x86::decode_load32(code, &load)) {
    // A 32-bit destination is zero-extended into the whole register.
    regs[GREG_OF_REGISTER[load.destination]] = static_cast<greg_t>(on_load(word));
    regs[REG_RIP] += static_cast<greg_t>(load.length);
    return;
  }

  const int tid = static_cast<int>(real::gettid());
  int expected = 0;
  while (!g_window_owner.compare_exchange_weak(expected, tid, std::memory_order_acquire)) {
    if (expected == tid) {
      die("a second fault on the register block before the first was stepped");
    }
    expected = 0;
    sched_yield();
  }
  volatile uint32_t *page = reinterpret_cast<volatile uint32_t *>(g_base);
  set_protection(PROT_READ | PROT_WRITE);
  const bool stores = writes;
  const bool reads = !writes || !x86::is_plain_store(code);
  if (reads) {
    page[word] = on_load(word);
  }
  g_step_word = word;
  g_step_stores = stores;
  regs[REG_EFL] |= TRAP_FLAG;
}

void on_trap(int sig, siginfo_t *info, void *context) {
  if (g_window_owner.load(std::memory_order_acquire) != static_cast<int>(real::gettid())) {
    pass_on(g_previous_trap, sig, info, context, "SIGTRAP");
    return;
  }
  const ErrnoKeeper keepErrno;
  greg_t *regs = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
  volatile uint32_t *page = reinterpret_cast<volatile uint32_t *>(g_base);
  if (g_step_stores) {
    on_store(g_step_word, page[g_step_word]);
  }
  set_protection(PROT_NONE);
  regs[REG_EFL] &= ~TRAP_FLAG;
  g_window_owner.store(0, std::memory_order_release);
}

void install(int sig, void (*handler)(int, siginfo_t *, void *), struct sigaction *previous) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(sig, &action, previous) != 0) {
    die("sigaction failed");
  }
}

}  // namespace

void install_fault_backend(void *base, size_t bytes) {
  const char *singleStep = getenv("SIMBOARD_SINGLE_STEP");
  g_single_step_all = singleStep != nullptr && strcmp(singleStep, "1") == 0;
  g_bytes = bytes;
  g_base = static_cast<char *>(base);
  install(SIGSEGV, on_segv, &g_previous_segv);
  install(SIGTRAP, on_trap, &g_previous_trap);
}

}  // namespace simboard
