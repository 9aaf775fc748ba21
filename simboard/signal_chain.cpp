#include "signal_chain.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace simboard {
namespace {

void say(const char *text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

// "0x" and `digits` hexadecimal digits of value, into text (room for 19).
void hex(uint64_t value, int digits, char *text) {
  *text++ = '0';
  *text++ = 'x';
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *text++ = "0123456789abcdef"[(value >> shift) & 0xF];
  }
  *text = '\0';
}

}  // namespace

void pass_on(const struct sigaction &previous, int sig, siginfo_t *info, void *context,
             const char *what) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  say("simboard: ");
  say(what);
  say(" outside the simulated register block, and no earlier handler: default action\n");
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // A fault repeats when the instruction is retried; a sent or trap signal
  // has to be raised again (it arrives when this handler returns).
  if (sig != SIGSEGV || info->si_code <= 0) {
    raise(sig);
  }
}

void die(const char *text) {
  say("simboard: ");
  say(text);
  say("\n");
  abort();
}

void die_at(const char *what, uintptr_t pc, uint32_t instruction) {
  char number[20];
  say("simboard: ");
  say(what);
  say(" at pc ");
  hex(pc, static_cast<int>(sizeof pc * 2), number);
  say(number);
  say(" (instruction ");
  hex(instruction, 8, number);
  say(number);
  say(")\n");
  abort();
}

}  // namespace simboard
