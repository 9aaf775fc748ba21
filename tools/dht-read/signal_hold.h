// A read is never cut short by a signal that ends the process: a read ended
// midway would leave the line driven (on a Pi 1 to 4 the pin an output, on a
// Pi 5 the line the RIO's) and the thread at real-time priority.
#ifndef DHT_READ_SIGNAL_HOLD_H
#define DHT_READ_SIGNAL_HOLD_H

#include <signal.h>

#include "read_attempts.h"

namespace dhtread {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives. At its end the
// signal mask it found comes back: a signal that came in between and is not
// blocked there is delivered then, and does what it would have done (ends
// the process by default, with the status that signal gives), now that the
// read has let the line go. One still blocked there (the logging mode's
// SIGINT and SIGTERM, which it waits for) stays pending for its taker.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld &) = delete;
  StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;
  ~StopSignalsHeld();

 private:
  sigset_t found_;
};

// `read`, each call with the stop signals held.
ReadFunction with_stop_signals_held(ReadFunction read);

}  // namespace dhtread

#endif
