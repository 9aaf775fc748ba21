/*
 * Blocks the stop signals in the calling thread for the length of a scope, and wraps a read
 * function so that each call runs inside one.
 */
#include "signal_hold.h"

#include <pthread.h>

#include <utility>

namespace dhtread {

StopSignalsHeld::StopSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&held, signal);
  }
  pthread_sigmask(SIG_BLOCK, &held, &found_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &found_, nullptr); }

ReadFunction with_stop_signals_held(ReadFunction read) {
  return [read = std::move(read)](int type, int pin, float *humidity, float *temperature) {
    const StopSignalsHeld held;
    // The read has returned before held is destroyed, so the old mask comes back only afterwards.
    return read(type, pin, humidity, temperature);
  };
}

}  // namespace dhtread
