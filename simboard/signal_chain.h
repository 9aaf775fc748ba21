// What the fault backends share: passing on the signals that are not the
// board's, keeping errno for the interrupted code, and stopping loudly.
// Signal-safe: no allocation, no stdio.
#ifndef SIMBOARD_SIGNAL_CHAIN_H
#define SIMBOARD_SIGNAL_CHAIN_H

#include <errno.h>
#include <signal.h>
#include <stdint.h>

namespace simboard {

// Hands a signal that is not the board's to the handler installed before the
// board's (`previous`). Without one the process must not carry on as if
// nothing had happened: it says so, naming the signal (`what`), and takes the
// default action.
void pass_on(const struct sigaction &previous, int sig, siginfo_t *info, void *context,
             const char *what);

// Writes "simboard: <text>" to standard error and aborts.
[[noreturn]] void die(const char *text);

// Writes "simboard: <what> at pc 0x... (instruction 0x...)" to standard
// error and aborts: for an access the backend cannot emulate.
[[noreturn]] void die_at(const char *what, uintptr_t pc, uint32_t instruction);

// Within a handler: the interrupted code finds errno as it left it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper &) = delete;
  ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

 private:
  int saved_;
};

}  // namespace simboard

#endif
