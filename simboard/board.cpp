// The register semantics of the simulated block and the RP1 window, the
// sensors' view of the lines, the counters and the log; and the board's
// set-up and inspection calls, each under the board's one lock. The clock
// and scheduling (clock_model.h) and the overlap detection
// (overlap_detector.h) are part of the board's state, worked out in files of
// their own.

#include "board.h"

#include <atomic>

#include "clock_model.h"
#include "overlap_detector.h"
#include "real_calls.h"
#include "register_access.h"
#include "rp1_window.h"

namespace simboard {

namespace {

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

SpinLock g_lock;
BoardState g_board = {};
bool g_initialised = false;
// Read before taking the lock: real clock mode makes system calls first.
std::atomic<bool> g_real_clock{false};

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
    pin.hasSensor = false;
    pin.answering = false;
    pin.answerStartNs = 0;
    pin.cursor.rewind();
  }
  b.log.clear();
}

// The board starts reset without a global constructor: the first call in.
void ensure_initialised() {
  if (!g_initialised) {
    reset_locked();
    g_initialised = true;
  }
}

// Runs f(board) under the lock: every set-up and inspection call.
template <typename F>
auto locked(F f) {
  const Guard guard(g_lock);
  ensure_initialised();
  return f(g_board);
}

uint32_t function_of(int pin) {
  return (g_board.words[FUNCTION_SELECT0 + pin / 10] >> ((pin % 10) * 3)) & 7u;
}

uint32_t output_mask() {
  uint32_t mask = 0;
  for (int pin = 0; pin < PIN_COUNT; ++pin) {
    if (function_of(pin) == FUNCTION_OUTPUT) {
      mask |= 1u << pin;
    }
  }
  return mask;
}

// The level a released line has at the present time: the sensor's, or the
// pull-up's (high).
bool released_line_high(PinState &pin) {
  if (!pin.hasSensor) {
    return true;
  }
  if (pin.sensor.behaviour == Sensor::Behaviour::HoldsLow) {
    return false;
  }
  if (!pin.answering) {
    return true;
  }
  return pin.cursor.level_at(pin.sensor.answer, g_board.clock.now_ns() - pin.answerStartNs);
}

// What the host does to a line: nothing, or drive it low or high.
enum class Drive : uint8_t { None, Low, High };

Drive bcm_drive(int pin) {
  if (function_of(pin) != FUNCTION_OUTPUT) {
    return Drive::None;
  }
  return (g_board.latches & (1u << pin)) != 0 ? Drive::High : Drive::Low;
}

Drive rp1_drive(int pin) {
  if (pin >= rp1::LINE_COUNT) {
    return Drive::None;
  }
  const rp1::LineDrive drive = g_board.rp1.drive(pin);
  if (!drive.driven) {
    return Drive::None;
  }
  return drive.high ? Drive::High : Drive::Low;
}

// Both GPIO blocks reach every line; a line that one drives low is low,
// whatever the other does.
Drive host_drive(int pin) {
  const Drive bcm = bcm_drive(pin);
  const Drive rp1 = rp1_drive(pin);
  if (bcm == Drive::Low || rp1 == Drive::Low) {
    return Drive::Low;
  }
  if (bcm == Drive::High || rp1 == Drive::High) {
    return Drive::High;
  }
  return Drive::None;
}

// The present level of every line (bit n: line n is high).
uint32_t line_levels() {
  uint32_t levels = 0;
  for (int i = 0; i < PIN_COUNT; ++i) {
    const Drive drive = host_drive(i);
    const bool high =
        drive == Drive::None ? released_line_high(g_board.pins[i]) : drive == Drive::High;
    if (high) {
      levels |= 1u << i;
    }
  }
  return levels;
}

uint32_t level_word() {
  const uint32_t outputs = output_mask();
  return (g_board.latches & outputs) | (line_levels() & ~outputs);
}

void start_driving_low(PinState &pin) {
  if (!pin.drivenLow) {
    pin.drivenLow = true;
    pin.lowSinceNs = g_board.clock.now_ns();
  }
}

// The host lets go of the line. A sensor that saw it low for long enough
// answers from this moment on.
void release(PinState &pin) {
  if (!pin.drivenLow) {
    return;
  }
  pin.drivenLow = false;
  const uint64_t lowNs = g_board.clock.now_ns() - pin.lowSinceNs;
  if (pin.hasSensor && pin.sensor.behaviour == Sensor::Behaviour::Answers &&
      lowNs >= pin.sensor.minStartSignalNs) {
    pin.answering = true;
    pin.answerStartNs = g_board.clock.now_ns();
    g_board.clock.release_line();
    pin.cursor.rewind();
  }
}

// The host's drive of every line, before and after a register write, so
// that the sensors see what the write changed. Driving a line high again
// ends a low without a release: a sensor answers only a line let go.
struct Drives {
  Drive of[PIN_COUNT];
};

Drives drives_now() {
  Drives drives;
  for (int pin = 0; pin < PIN_COUNT; ++pin) {
    drives.of[pin] = host_drive(pin);
  }
  return drives;
}

void apply_drive_changes(const Drives &before, const Drives &after) {
  for (int pin = 0; pin < PIN_COUNT; ++pin) {
    PinState &state = g_board.pins[pin];
    if (after.of[pin] == Drive::Low) {
      start_driving_low(state);
    } else if (before.of[pin] == Drive::Low) {
      if (after.of[pin] == Drive::None) {
        release(state);
      } else {
        state.drivenLow = false;
      }
    }
  }
}

// Returns whether the write made some pin an output (the start of a read).
bool write_function_select(unsigned word, uint32_t value) {
  const uint32_t old = g_board.words[word];
  g_board.words[word] = value;
  for (int slot = 0; slot < 10; ++slot) {
    const uint32_t was = (old >> (slot * 3)) & 7u;
    const uint32_t is = (value >> (slot * 3)) & 7u;
    if (was != FUNCTION_OUTPUT && is == FUNCTION_OUTPUT) {
      return true;
    }
  }
  return false;
}

void note_access(int tid, bool isPoll) {
  if (g_board.overlap.overlaps(tid, isPoll)) {
    ++g_board.counters.overlaps;
  }
}

void begin_read(int tid) {
  ++g_board.counters.readsStarted;
  g_board.overlap.begin_read(tid);
}

Event make_event(EventKind kind, int tid) {
  Event event = {};
  event.timeNs = g_board.clock.now_ns();
  event.kind = kind;
  event.inForce = g_board.clock.sched();
  event.tid = tid;
  return event;
}

EventKind write_kind(unsigned word) {
  if (word < FUNCTION_SELECT0 + FUNCTION_SELECT_WORDS) {
    return EventKind::FunctionSelectWrite;
  }
  if (word == SET0) {
    return EventKind::SetWrite;
  }
  if (word == CLEAR0) {
    return EventKind::ClearWrite;
  }
  return EventKind::OtherWrite;
}

}  // namespace

uint32_t on_load(unsigned wordIndex) {
  const int tid = current_tid();
  Guard guard(g_lock);
  ensure_initialised();
  BoardState &b = g_board;
  ++b.counters.loads;
  const bool inRp1 = wordIndex >= RP1_WINDOW_WORD && wordIndex < REGION_WORDS;
  const uint32_t rp1Offset = inRp1 ? (wordIndex - RP1_WINDOW_WORD) * 4 : 0;
  const bool isPoll = inRp1 ? rp1::Window::reads_input(rp1Offset) : wordIndex == LEVEL0;
  note_access(tid, isPoll);
  if (isPoll) {
    b.clock.poll();
    ++b.counters.polls;
    if (!b.clock.at_fifo_top()) {
      ++b.counters.nonFifoPolls;
    }
  }
  if (inRp1) {
    const uint32_t value = b.rp1.load(rp1Offset, line_levels());
    // Logged, polls apart: a load is how the code under test makes sure
    // that its posted writes have reached the chip.
    if (!isPoll) {
      Event event = make_event(EventKind::Rp1Load, tid);
      event.offset = rp1Offset;
      event.value = value;
      b.log.append(event);
    }
    return value;
  }
  if (isPoll) {
    return level_word();
  }
  if (wordIndex == SET0 || wordIndex == CLEAR0 || wordIndex >= BLOCK_WORDS) {
    return 0;
  }
  return b.words[wordIndex];
}

void on_store(unsigned wordIndex, uint32_t value) {
  const int tid = current_tid();
  // Outside the lock: system calls in real clock mode.
  const bool realMode = g_real_clock.load();
  const RealNow real = realMode ? real_now() : RealNow{};
  Guard guard(g_lock);
  ensure_initialised();
  BoardState &b = g_board;
  ++b.counters.stores;
  note_access(tid, false);
  if (realMode) {
    b.clock.catch_up(real);
  }
  const bool inRp1 = wordIndex >= RP1_WINDOW_WORD && wordIndex < REGION_WORDS;
  Event event = make_event(inRp1 ? EventKind::Rp1Write : write_kind(wordIndex), tid);
  if (inRp1) {
    event.offset = (wordIndex - RP1_WINDOW_WORD) * 4;
  } else {
    event.word = wordIndex;
  }
  event.value = value;
  b.log.append(event);
  const Drives before = drives_now();
  if (inRp1) {
    // A read begins when the RIO starts driving a line it did not drive.
    bool madeOutput = false;
    Drive rp1Before[rp1::LINE_COUNT];
    for (int line = 0; line < rp1::LINE_COUNT; ++line) {
      rp1Before[line] = rp1_drive(line);
    }
    b.rp1.store(event.offset, value);
    for (int line = 0; line < rp1::LINE_COUNT; ++line) {
      madeOutput = madeOutput || (rp1Before[line] == Drive::None && rp1_drive(line) != Drive::None);
    }
    if (madeOutput) {
      begin_read(tid);
    }
  } else if (wordIndex < FUNCTION_SELECT0 + FUNCTION_SELECT_WORDS) {
    if (write_function_select(wordIndex, value)) {
      begin_read(tid);
    }
  } else if (wordIndex == SET0) {
    b.latches |= value;
  } else if (wordIndex == CLEAR0) {
    b.latches &= ~value;
  } else if (wordIndex != LEVEL0 && wordIndex < BLOCK_WORDS) {
    b.words[wordIndex] = value;
  }
  apply_drive_changes(before, drives_now());
}

void reset() {
  Guard guard(g_lock);
  reset_locked();
  g_initialised = true;
}

void set_poll_period_ns(uint64_t ns) {
  locked([ns](BoardState &b) { b.clock.set_poll_period_ns(ns); });
}

void set_clock_mode(ClockMode mode) {
  const uint64_t realNs = real_now().ns;
  locked([mode, realNs](BoardState &b) {
    g_real_clock.store(mode == ClockMode::Real);
    // From now on the clock follows the real one (set-up time: no read runs).
    if (mode == ClockMode::Real) {
      b.clock.set_now_ns(realNs);
    }
  });
}

void set_clock_profile(const ClockProfile &profile) {
  locked([&profile](BoardState &b) { b.clock.set_clock_profile(profile); });
}

bool set_stalls(const std::vector<Stall> &stalls) {
  return locked(
      [&stalls](BoardState &b) { return b.clock.set_stalls(stalls.data(), stalls.size()); });
}

uint64_t now_ns() {
  return locked([](BoardState &b) { return b.clock.now_ns(); });
}

void set_now_ns(uint64_t ns) {
  locked([ns](BoardState &b) { b.clock.set_now_ns(ns); });
}

uint32_t peek(unsigned word) {
  return locked([word](BoardState &b) -> uint32_t {
    if (word == LEVEL0) {
      return level_word();
    }
    if (word == SET0 || word == CLEAR0 || word >= BLOCK_WORDS) {
      return 0;
    }
    return b.words[word];
  });
}

void preset(unsigned word, uint32_t value) {
  locked([word, value](BoardState &b) {
    if (word == SET0) {
      b.latches = value;
    } else if (word != CLEAR0 && word != LEVEL0 && word < BLOCK_WORDS) {
      b.words[word] = value;
    }
  });
}

uint32_t latches() {
  return locked([](BoardState &b) { return b.latches; });
}

uint32_t rp1_peek(uint32_t offset) {
  return locked([offset](BoardState &b) { return b.rp1.load(offset, line_levels()); });
}

void rp1_preset(uint32_t offset, uint32_t value) {
  locked([offset, value](BoardState &b) { b.rp1.preset(offset, value); });
}

bool attach_sensor(int pin, const Sensor &sensor) {
  if (pin < 0 || pin >= PIN_COUNT) {
    return false;
  }
  locked([pin, &sensor](BoardState &b) {
    PinState &state = b.pins[pin];
    state.hasSensor = true;
    state.sensor = sensor;
    state.answering = false;
    state.cursor.rewind();
  });
  return true;
}

SchedState sched_state() {
  return locked([](BoardState &b) { return b.clock.sched(); });
}

void set_sched_state(SchedState state) {
  locked([state](BoardState &b) { b.clock.set_sched(state); });
}

Counters counters() {
  return locked([](BoardState &b) { return b.counters; });
}

const EventLog &events() { return g_board.log; }

int current_tid() { return static_cast<int>(real::gettid()); }

namespace platform {

// The simulated platform's calls: logged by the caller's thread id, then
// answered by the clock model, under the lock.

uint64_t read_clock(int clock) {
  const int tid = current_tid();
  return locked([clock, tid](BoardState &b) {
    // Consecutive reads of one clock by one thread (a busy wait) make one
    // event that counts them.
    Event *last = b.log.last();
    if (last != nullptr && last->kind == EventKind::ClockRead && last->tid == tid &&
        last->clock == clock) {
      ++last->value;
    } else {
      Event event = make_event(EventKind::ClockRead, tid);
      event.clock = clock;
      event.value = 1;
      b.log.append(event);
    }
    return b.clock.read();
  });
}

void sleep(int clock, int flags, uint64_t ns) {
  const int tid = current_tid();
  locked([clock, flags, ns, tid](BoardState &b) {
    Event event = make_event(EventKind::Sleep, tid);
    event.clock = clock;
    event.flags = flags;
    event.value = ns;
    b.log.append(event);
    b.clock.sleep(flags, ns);
  });
}

int set_scheduler(int policy, int priority) {
  const int tid = current_tid();
  return locked([policy, priority, tid](BoardState &b) {
    Event event = make_event(EventKind::SchedSet, tid);
    event.policy = policy;
    event.priority = priority;
    const int error = b.clock.set_scheduler(policy, priority);
    event.result = error == 0 ? 0 : -1;
    b.log.append(event);
    return error;
  });
}

int priority_max(int policy) {
  const int tid = current_tid();
  return locked([policy, tid](BoardState &b) {
    Event event = make_event(EventKind::SchedGetPriorityMax, tid);
    event.policy = policy;
    event.result = ClockModel::priority_max(policy);
    b.log.append(event);
    return event.result;
  });
}

SchedState get_scheduler() {
  const int tid = current_tid();
  return locked([tid](BoardState &b) {
    b.log.append(make_event(EventKind::SchedGet, tid));
    return b.clock.sched();
  });
}

}  // namespace platform

}  // namespace simboard
