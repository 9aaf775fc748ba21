// The board's state and the one lock that guards it, shared by the two files
// that answer for the board: board.cpp (the registers, the lines and the
// set-up and inspection calls) and platform_answers.cpp (the simulated
// platform's clock and scheduling calls). Internal to the board.
#ifndef SIMBOARD_BOARD_STATE_H
#define SIMBOARD_BOARD_STATE_H

#include <stdint.h>

#include <atomic>

#include "clock_model.h"
#include "event_log.h"
#include "overlap_detector.h"
#include "region_layout.h"
#include "rp1_window.h"
#include "sensor.h"
#include "waveform.h"

namespace simboard {

struct PinState {
  // The host drives the line low (pin an output, latch clear) since lowSinceNs.
  bool drivenLow;
  uint64_t lowSinceNs;

  bool hasSensor;
  Sensor sensor;
  // Answering a start signal that ended at answerStartNs.
  bool answering;
  uint64_t answerStartNs;
  WaveformCursor cursor;
};

struct BoardState {
  uint32_t words[BLOCK_WORDS];  // function select and the plain words
  uint32_t latches;
  ClockModel clock;
  Counters counters;
  OverlapDetector overlap;
  PinState pins[PIN_COUNT];
  rp1::Window rp1;
  EventLog log;
};

// Guards all board state. A spin lock, because the holders include signal
// handlers; nothing is ever called while it is held.
class SpinLock {
 public:
  void lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) {
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

class Guard {
 public:
  explicit Guard(SpinLock &lock) : lock_(lock) { lock_.lock(); }
  ~Guard() { lock_.unlock(); }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;

 private:
  SpinLock &lock_;
};

extern SpinLock g_board_lock;
// Touched only under g_board_lock.
extern BoardState g_board;
// The clock follows the real one (ClockMode::Real). Read before taking the
// lock: real clock mode makes system calls first.
extern std::atomic<bool> g_real_clock;

// Back to power-on (board.h's reset), under the lock.
void reset_locked();

// The board starts reset without a global constructor: the first call in,
// under the lock.
void ensure_initialised();

// Runs f(board) under the lock: every call that reaches the board's state.
template <typename F>
auto locked(F f) {
  const Guard guard(g_board_lock);
  ensure_initialised();
  return f(g_board);
}

// An event at the present simulated time, by thread `tid`, under the
// scheduling in force; the caller fills in what its kind carries.
Event make_event(EventKind kind, int tid);

}  // namespace simboard

#endif
