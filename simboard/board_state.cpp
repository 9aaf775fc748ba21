/*
 * Puts the one board at power-on lazily: locked() takes the lock, ensure_initialised resets on the
 * first entry, and the caller's function then runs on g_board.
 */
#include "board_state.h"

namespace simboard {

SpinLock g_board_lock;
BoardState g_board = {};
std::atomic<bool> g_real_clock{false};

namespace {

bool g_initialised = false;

}  // namespace

void reset_locked() {
  BoardState &b = g_board;
  for (uint32_t &word : b.words) {
    word = 0;
  }
  b.latches = 0;
  b.rp1.reset();
  b.clock.reset();
  g_real_clock.store(false);
  b.counters = Counters{};
  b.overlap.reset();
  for (PinState &pin : b.pins) {
    pin.drivenLow = false;
    pin.lowSinceNs = 0;
    // Clearing the flag is what removes the sensor; pin.sensor keeps its old contents.
    pin.hasSensor = false;
    pin.answering = false;
    pin.answerStartNs = 0;
    pin.cursor.rewind();
  }
  b.log.clear();
  g_initialised = true;
}

void ensure_initialised() {
  if (!g_initialised) {
    reset_locked();
  }
}

Event make_event(EventKind kind, int tid) {
  // Zeroed, so fields its kind does not carry read 0.
  Event event = {};
  event.timeNs = g_board.clock.now_ns();
  event.kind = kind;
  event.inForce = g_board.clock.sched();
  event.tid = tid;
  return event;
}

}  // namespace simboard
