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

  const simboard::EventLog &log = simboard::events();
  const std::vector<EventKind> expectedKinds = {
      EventKind::FunctionSelectWrite,  // function bits cleared
      EventKind::FunctionSelectWrite,  // output
      EventKind::SchedGetPriorityMax,
      EventKind::SchedSet,             // FIFO at the top priority
      EventKind::SetWrite,             // line high
      EventKind::ClockRead,            // the sleep's deadline: 500 ms on
      EventKind::Sleep,                // until then
      EventKind::ClearWrite,           // start signal
      EventKind::ClockRead,            // 20 ms busy
      EventKind::FunctionSelectWrite,  // released: input
      EventKind::ClockRead,            // the edge times, between the phases
      EventKind::SchedSet,             // back to normal
  };
  std::vector<EventKind> kinds;
  for (size_t i = 0; i < log.size(); ++i) {
    kinds.push_back(log[i].kind);
  }
  ASSERT_EQ(kinds, expectedKinds);
  ASSERT_EQ(log.dropped(), 0u);

  const Event &cleared = log[0];
  const Event &output = log[1];
  const Event &priorityMax = log[2];
  const Event &raise = log[3];
  const Event &high = log[4];
  const Event &deadlineRead = log[5];
  const Event &sleep = log[6];
  const Event &low = log[7];
  const Event &busy = log[8];
  const Event &released = log[9];
  const Event &edges = log[10];
  const Event &normal = log[11];

  EXPECT_EQ(cleared.word, word);
  EXPECT_EQ(cleared.value, before & ~(7u << shift));
  EXPECT_EQ(output.word, word);
  EXPECT_EQ(output.value, (before & ~(7u << shift)) | (1u << shift));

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
  EXPECT_GE(released.timeNs - low.timeNs, 20 * MS);
  EXPECT_LT(released.timeNs - low.timeNs, 21 * MS);

  EXPECT_EQ(released.word, word);
  EXPECT_EQ(released.value, before & ~(7u << shift));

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
