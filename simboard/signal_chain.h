// What the fault backends share: passing on the signals that are not the
// board's, and stopping loudly. Signal-safe: no allocation, no stdio.
#ifndef SIMBOARD_SIGNAL_CHAIN_H
#define SIMBOARD_SIGNAL_CHAIN_H

#include <signal.h>

namespace simboard {

// Hands a signal that is not the board's to the handler installed before the
// board's (`previous`). Without one the process must not carry on as if
// nothing had happened: it says so, naming the signal (`what`), and takes the
// default action.
void pass_on(const struct sigaction &previous, int sig, siginfo_t *info, void *context,
             const char *what);

// Writes "simboard: <text>" to standard error and aborts.
[[noreturn]] void die(const char *text);

}  // namespace simboard

#endif
