// The register semantics of the simulated block and the RP1 window, the
// sensors' view of the lines, the counters and the log; and the board's
// set-up and inspection calls. The state they work on and its lock are
// board_state.h's; the clock and scheduling (clock_model.h) and the overlap
// detection (overlap_detector.h) are part of it, worked out in files of
// their own, and the simulated platform's calls are answered in
// platform_answers.cpp.

#include "board.h"

#include "board_state.h"
#include "real_calls.h"
#include "register_access.h"
#include "rp1_window.h"

namespace simboard {

namespace {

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

// What a word of the BCM block is. Every access by word index, the code
// under test's and the set-up and inspection calls', is told apart here.
enum class BcmWord : uint8_t {
  FunctionSelect,  // words 0..5, three bits a pin
  Set,             // GPSET0: write-only, sets the latches written as one
  Clear,           // GPCLR0: write-only, clears them
  Level,           // GPLEV0: read-only, the lines' levels
  Plain,           // any other word of the block: holds what was written
  Outside,         // past the block: no register
};

BcmWord bcm_word(unsigned word) {
  if (word < FUNCTION_SELECT0 + FUNCTION_SELECT_WORDS) {
    return BcmWord::FunctionSelect;
  }
  if (word == SET0) {
    return BcmWord::Set;
  }
  if (word == CLEAR0) {
    return BcmWord::Clear;
  }
  if (word == LEVEL0) {
    return BcmWord::Level;
  }
  return word < BLOCK_WORDS ? BcmWord::Plain : BcmWord::Outside;
}

// What a load of a BCM word returns, without the load's effects: the level
// at the present time, 0 where nothing can be read.
uint32_t bcm_load_value(unsigned word) {
  switch (bcm_word(word)) {
    case BcmWord::Level:
      return level_word();
    case BcmWord::FunctionSelect:
    case BcmWord::Plain:
      return g_board.words[word];
    case BcmWord::Set:
    case BcmWord::Clear:
    case BcmWord::Outside:
      break;
  }
  return 0;
}

EventKind bcm_write_kind(unsigned word) {
  switch (bcm_word(word)) {
    case BcmWord::FunctionSelect:
      return EventKind::FunctionSelectWrite;
    case BcmWord::Set:
      return EventKind::SetWrite;
    case BcmWord::Clear:
      return EventKind::ClearWrite;
    case BcmWord::Level:
    case BcmWord::Plain:
    case BcmWord::Outside:
      break;
  }
  return EventKind::OtherWrite;
}

// A store's effect on the BCM block.
void bcm_store(unsigned word, uint32_t value, int tid) {
  switch (bcm_word(word)) {
    case BcmWord::FunctionSelect:
      if (write_function_select(word, value)) {
        begin_read(tid);
      }
      break;
    case BcmWord::Set:
      g_board.latches |= value;
      break;
    case BcmWord::Clear:
      g_board.latches &= ~value;
      break;
    case BcmWord::Plain:
      g_board.words[word] = value;
      break;
    case BcmWord::Level:
    case BcmWord::Outside:
      break;
  }
}

// A store's effect on the RP1 window. A read begins when the RIO starts
// driving a line it did not drive.
void rp1_store(uint32_t offset, uint32_t value, int tid) {
  Drive before[rp1::LINE_COUNT];
  for (int line = 0; line < rp1::LINE_COUNT; ++line) {
    before[line] = rp1_drive(line);
  }
  g_board.rp1.store(offset, value);
  bool madeOutput = false;
  for (int line = 0; line < rp1::LINE_COUNT; ++line) {
    madeOutput = madeOutput || (before[line] == Drive::None && rp1_drive(line) != Drive::None);
  }
  if (madeOutput) {
    begin_read(tid);
  }
}

// A word of the trapped region: the BCM block's, or the RP1 window's at a
// byte offset.
struct RegionWord {
  bool inRp1;
  uint32_t rp1Offset;
};

RegionWord region_word(unsigned wordIndex) {
  if (wordIndex >= RP1_WINDOW_WORD && wordIndex < REGION_WORDS) {
    return {true, (wordIndex - RP1_WINDOW_WORD) * 4};
  }
  return {false, 0};
}

}  // namespace

uint32_t on_load(unsigned wordIndex) {
  const int tid = current_tid();
  return locked([wordIndex, tid](BoardState &b) {
    ++b.counters.loads;
    const RegionWord word = region_word(wordIndex);
    const bool isPoll = word.inRp1 ? rp1::Window::reads_input(word.rp1Offset)
                                   : bcm_word(wordIndex) == BcmWord::Level;
    note_access(tid, isPoll);
    if (isPoll) {
      b.clock.poll();
      ++b.counters.polls;
      if (!b.clock.at_fifo_top()) {
        ++b.counters.nonFifoPolls;
      }
    }
    if (!word.inRp1) {
      return bcm_load_value(wordIndex);
    }
    const uint32_t value = b.rp1.load(word.rp1Offset, line_levels());
    // Logged, polls apart: a load is how the code under test makes sure
    // that its posted writes have reached the chip.
    if (!isPoll) {
      Event event = make_event(EventKind::Rp1Load, tid);
      event.offset = word.rp1Offset;
      event.value = value;
      b.log.append(event);
    }
    return value;
  });
}

void on_store(unsigned wordIndex, uint32_t value) {
  const int tid = current_tid();
  // Outside the lock: system calls in real clock mode.
  const bool realMode = g_real_clock.load();
  const RealNow real = realMode ? real_now() : RealNow{};
  locked([wordIndex, value, tid, realMode, &real](BoardState &b) {
    ++b.counters.stores;
    note_access(tid, false);
    if (realMode) {
      b.clock.catch_up(real);
    }
    const RegionWord word = region_word(wordIndex);
    Event event = make_event(word.inRp1 ? EventKind::Rp1Write : bcm_write_kind(wordIndex), tid);
    if (word.inRp1) {
      event.offset = word.rp1Offset;
    } else {
      event.word = wordIndex;
    }
    event.value = value;
    b.log.append(event);
    const Drives before = drives_now();
    if (word.inRp1) {
      rp1_store(word.rp1Offset, value, tid);
    } else {
      bcm_store(wordIndex, value, tid);
    }
    apply_drive_changes(before, drives_now());
  });
}

void reset() {
  const Guard guard(g_board_lock);
  reset_locked();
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
  return locked([word](BoardState &) { return bcm_load_value(word); });
}

void preset(unsigned word, uint32_t value) {
  locked([word, value](BoardState &b) {
    switch (bcm_word(word)) {
      case BcmWord::Set:
        b.latches = value;
        break;
      case BcmWord::FunctionSelect:
      case BcmWord::Plain:
        b.words[word] = value;
        break;
      case BcmWord::Clear:
      case BcmWord::Level:
      case BcmWord::Outside:
        break;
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

}  // namespace simboard
