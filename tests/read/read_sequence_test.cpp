// The whole sequence of a read as the board sees it: register writes,
// waits and scheduling, in order, and what is left of the other pins.

#include <sched.h>
#include <time.h>

#include <vector>

#include "board_fixture.h"

namespace dhttest {
namespace {

using simboard::Event;
using simboard::EventKind;

constexpr uint64_t MS = 1000000;

// Every pin gets some function (input, output, alternates), varying along
// the block, so that a write that touches a neighbour shows.
uint32_t preset_function_word(unsigned word) {
  uint32_t value = 0;
  for (unsigned slot = 0; slot < 10; ++slot) {
    const unsigned pin = word * 10 + slot;
    value |= ((pin * 3 + 1) % 8) << (slot * 3);
  }
  return value | (word == 5 ? 0u : 0x80000000u);  // reserved bits kept too
}

constexpr uint32_t PRESET_LATCHES = 0xA5C3F00Fu;

void preset_other_pins() {
  for (unsigned word = 0; word < simboard::FUNCTION_SELECT_WORDS; ++word) {
    simboard::preset(word, preset_function_word(word));
  }
  simboard::preset(simboard::SET0, PRESET_LATCHES);
}

class ReadSequence : public BoardTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadSequence, DrivesThePinAndSchedulingInOrderAndTouchesNothingElse) {
  const int pin = GetParam();
  const unsigned word = static_cast<unsigned>(pin / 10);
  const unsigned shift = static_cast<unsigned>(pin % 10) * 3;
  const uint32_t bit = 1u << pin;
  preset_other_pins();
  const uint32_t before = preset_function_word(word);
  ASSERT_NE(before & (7u << shift), 0u) << "the pin itself should start at another function";
  simboard::attach_sensor(pin, simboard::dht_sensor(22, {0x02, 0x8C, 0x01, 0x5F, 0xEE}));

  const Reading reading = read(22, pin);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 65.2f);
  EXPECT_FLOAT_EQ(reading.temperature, 35.1f);

  // The pin's function select bits are followed through every write to them
  // (how many writes make an output is the pin operations' business); the
  // other events come in this order, each seeing the pin at its function.
  const simboard::EventLog &log = simboard::events();
  ASSERT_EQ(log.dropped(), 0u);
  constexpr uint32_t INPUT = 0;
  constexpr uint32_t OUTPUT = 1;
  struct Step {
    EventKind kind;
    uint32_t function;  // the pin's, when it happens
  };
  const std::vector<Step> expectedSteps = {
      {EventKind::SchedGetPriorityMax, OUTPUT},
      {EventKind::SchedSet, OUTPUT},    // FIFO at the top priority
      {EventKind::SetWrite, OUTPUT},    // line high
      {EventKind::ClockRead, OUTPUT},   // the sleep's deadline: 500 ms on
      {EventKind::Sleep, OUTPUT},       // until then
      {EventKind::ClearWrite, OUTPUT},  // start signal
      {EventKind::ClockRead, OUTPUT},   // 20 ms busy
      {EventKind::ClockRead, INPUT},    // released; the edge times, between the phases
      {EventKind::SchedSet, INPUT},     // back to normal
  };
  uint32_t function = (before >> shift) & 7u;
  std::vector<size_t> at;  // the events of the steps
  const Event *released = nullptr;
  for (size_t i = 0; i < log.size(); ++i) {
    const Event &event = log[i];
    if (event.kind == EventKind::FunctionSelectWrite) {
      ASSERT_EQ(event.word, word) << "event " << i << ": another pin's word";
      EXPECT_EQ(event.value & ~(7u << shift), before & ~(7u << shift))
          << "event " << i << ": the neighbours' bits changed";
      function = (static_cast<uint32_t>(event.value) >> shift) & 7u;
      if (function == INPUT && !at.empty()) {
        released = &event;
      }
      continue;
    }
    ASSERT_LT(at.size(), expectedSteps.size()) << "event " << i << ": " << event.kind;
    EXPECT_EQ(event.kind, expectedSteps[at.size()].kind) << "step " << at.size();
    EXPECT_EQ(function, expectedSteps[at.size()].function) << "step " << at.size();
    at.push_back(i);
  }
  ASSERT_EQ(at.size(), expectedSteps.size());
  ASSERT_NE(released, nullptr) << "the pin is never let go";

  const Event &priorityMax = log[at[0]];
  const Event &raise = log[at[1]];
  const Event &high = log[at[2]];
  const Event &deadlineRead = log[at[3]];
  const Event &sleep = log[at[4]];
  const Event &low = log[at[5]];
  const Event &busy = log[at[6]];
  const Event &edges = log[at[7]];
  const Event &normal = log[at[8]];

  EXPECT_EQ(priorityMax.policy, SCHED_FIFO);
  EXPECT_EQ(raise.policy, SCHED_FIFO);
  EXPECT_EQ(raise.priority, 99);
  EXPECT_EQ(raise.result, 0);
  EXPECT_EQ(raise.inForce.policy, SCHED_OTHER);

  EXPECT_EQ(high.value, bit);
  EXPECT_EQ(high.inForce.policy, SCHED_FIFO);
  EXPECT_EQ(high.inForce.priority, 99);

  EXPECT_EQ(deadlineRead.clock, CLOCK_MONOTONIC);
  EXPECT_EQ(deadlineRead.value, 1u) << "one reading fixes the deadline";
  EXPECT_EQ(sleep.clock, CLOCK_MONOTONIC);
  EXPECT_EQ(sleep.flags, TIMER_ABSTIME);
  EXPECT_GE(sleep.value - high.timeNs, 500 * MS);
  EXPECT_LT(sleep.value - high.timeNs, 500 * MS + MS) << "the deadline: 500 ms after the reading";
  EXPECT_EQ(low.timeNs, sleep.value) << "high until the deadline";

  EXPECT_EQ(low.value, bit);
  EXPECT_EQ(busy.clock, CLOCK_MONOTONIC);
  EXPECT_GT(busy.value, 1u) << "a busy wait reads the clock until the time is up";
  EXPECT_GE(released->timeNs - low.timeNs, 20 * MS);
  EXPECT_LT(released->timeNs - low.timeNs, 21 * MS);

  // One reading as the wait begins, one at the first low, one at the end of
  // each phase: the response, the 40 bits, the low after them and the idle
  // high that ends the capture.
  EXPECT_EQ(edges.clock, CLOCK_MONOTONIC);
  EXPECT_EQ(edges.value, 2u + 2u * DHT_PULSE_PAIR_COUNT + 2u);

  EXPECT_EQ(normal.policy, SCHED_OTHER);
  EXPECT_EQ(normal.priority, 0);
  EXPECT_EQ(normal.result, 0);

  const simboard::Counters counters = simboard::counters();
  EXPECT_GT(counters.polls, 0u);
  EXPECT_EQ(counters.nonFifoPolls, 0u) << "every poll at FIFO 99";

  for (unsigned w = 0; w < simboard::FUNCTION_SELECT_WORDS; ++w) {
    const uint32_t expected = w == word ? before & ~(7u << shift) : preset_function_word(w);
    EXPECT_EQ(simboard::peek(w), expected) << "function select word " << w;
  }
  EXPECT_EQ(simboard::latches(), PRESET_LATCHES & ~bit) << "only the pin's latch changes";
  EXPECT_EQ(simboard::sched_state().policy, SCHED_OTHER);
  EXPECT_EQ(simboard::sched_state().priority, 0);

  const int tid = simboard::current_tid();
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].tid, tid) << "event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(PinsAtBothEnds, ReadSequence, ::testing::Values(0, 9, 10, 31),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "pin_" + std::to_string(info.param);
                         });

// Every way out after the priority was raised goes back to SCHED_OTHER 0,
// even for a thread that started at another time-sharing policy.
struct ExitCase {
  const char *name;
  bool attachSensor;
  simboard::DhtBytes bytes;
  int status;
};

class ReadExit : public BoardTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ReadExit, LeavesTheThreadAtNormalScheduling) {
  const ExitCase &c = GetParam();
  simboard::set_sched_state({SCHED_BATCH, 0});
  if (c.attachSensor) {
    simboard::attach_sensor(4, simboard::dht_sensor(22, c.bytes));
  }
  const Reading reading = read(22, 4);
  EXPECT_EQ(reading.status, c.status);

  const simboard::EventLog &log = simboard::events();
  ASSERT_GT(log.size(), 0u);
  const Event &last = log[log.size() - 1];
  EXPECT_EQ(last.kind, EventKind::SchedSet);
  EXPECT_EQ(last.policy, SCHED_OTHER);
  EXPECT_EQ(last.priority, 0);
  EXPECT_EQ(simboard::sched_state().policy, SCHED_OTHER);
  EXPECT_EQ(simboard::sched_state().priority, 0);
  EXPECT_EQ(events_of(EventKind::SchedSet).size(), 2u);
  EXPECT_EQ(simboard::counters().nonFifoPolls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReadExit,
    ::testing::Values(ExitCase{"success", true, {0x02, 0x8C, 0x01, 0x5F, 0xEE}, DHT_READ_OK},
                      ExitCase{"timeout", false, {}, DHT_READ_TIMEOUT},
                      ExitCase{
                          "checksum", true, {0x02, 0x8C, 0x01, 0x5F, 0xEF}, DHT_READ_CHECKSUM}),
    [](const ::testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

}  // namespace
}  // namespace dhttest
