// The board's registers as the code under test sees them, through the
// trapped block, and the sensors' answer to a start signal.

#include <chrono>
#include <thread>

#include "board_fixture.h"
#include "real_calls.h"

namespace dhttest {
namespace {

using simboard::CLEAR0;
using simboard::LEVEL0;
using simboard::SET0;

// Checks the simulated register block by ordinary loads and stores, which the board answers one
// access at a time. A test puts sensors, clock, latches or scheduling in a known state, drives
// words through gpio(), then compares what comes back with the board's own view from peek(),
// latches(), counters() and events(). Word 0 gives pins their function, SET0 and CLEAR0 change the
// latches, and LEVEL0 combines latches and lines. Each load of LEVEL0 is a poll and moves the
// board's clock, so the number and order of accesses decide what the later checks see.
volatile uint32_t *gpio() { return simboard::block(); }

// Each pin has three bits and each word ten pins, so pin 4 with function 1 gives 1 << 12, or
// 0x1000. The caller picks the word: a pin of 10 or more wraps to the same bits as its last digit.
uint32_t function_bits(int pin, uint32_t function) { return function << ((pin % 10) * 3); }

class FunctionSelect : public BoardTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FunctionSelect, WordReadsBackWhatWasWritten) {
  const unsigned word = GetParam();
  // The two patterns are complements over the low 30 bits, the ten 3-bit fields, so each of those
  // bits is seen both set and clear. The top two bits stay 0 in both.
  gpio()[word] = 0x2AAAAAAAu;
  EXPECT_EQ(gpio()[word], 0x2AAAAAAAu);
  gpio()[word] = 0x15555555u;
  EXPECT_EQ(gpio()[word], 0x15555555u);
  EXPECT_EQ(simboard::peek(word), 0x15555555u);
}

// The end of Range is excluded, so the words are 0 to 5.
INSTANTIATE_TEST_SUITE_P(Words, FunctionSelect, ::testing::Range(0u, 6u));

TEST_F(BoardTest, SetAndClearChangeOnlyTheirOneBitsAndReadAsZero) {
  // A preset of SET0 seeds the latches: 1010, with 0101 set, gives 1111, and clearing 0011 then
  // leaves 1100.
  simboard::preset(SET0, 0b1010);
  gpio()[SET0] = 0b0101;
  EXPECT_EQ(simboard::latches(), 0b1111u);
  gpio()[CLEAR0] = 0b0011;
  EXPECT_EQ(simboard::latches(), 0b1100u);
  // A zero bit means no change in both registers, so these two stores must leave 1100 as it is.
  gpio()[SET0] = 0;
  gpio()[CLEAR0] = 0;
  EXPECT_EQ(simboard::latches(), 0b1100u);
  EXPECT_EQ(gpio()[SET0], 0u);
  EXPECT_EQ(gpio()[CLEAR0], 0u);
}

TEST_F(BoardTest, LevelIsTheLatchOfOutputsAndTheLineOfInputs) {
  // Pins 0 and 1 outputs, latch 0 high and 1 low; pin 2 an input with
  // nothing on it; pin 3 an input on a line held low; pin 4 an output on
  // that kind of line too.
  simboard::attach_sensor(3, simboard::held_low_line());
  simboard::attach_sensor(4, simboard::held_low_line());
  gpio()[0] = function_bits(0, 1) | function_bits(1, 1) | function_bits(4, 1);
  // Latches 0 and 4 go high. Pin 4 must then read 1 although its line is held low, because an
  // output reads its latch.
  gpio()[SET0] = 0b10001;
  const uint32_t level = gpio()[LEVEL0];
  // From pin 4 down to pin 0: latch high, line held low, pulled up, latch low, latch high, which
  // is 10101.
  EXPECT_EQ(level & 0b11111u, 0b10101u);
  EXPECT_EQ(level & ~0b11111u, ~0b11111u) << "released lines are pulled up";
}

TEST_F(BoardTest, EachPollTakesOnePollPeriodAndNothingElseTakesTime) {
  simboard::set_poll_period_ns(7);
  const uint64_t start = simboard::now_ns();
  // Stores and the load of word 0 must leave the clock alone; only loads of LEVEL0 may move it,
  // here 10 times 7 ns.
  gpio()[0] = 1;
  (void)gpio()[0];
  gpio()[SET0] = 1;
  EXPECT_EQ(simboard::now_ns(), start);
  for (int i = 0; i < 10; ++i) {
    (void)gpio()[LEVEL0];
  }
  EXPECT_EQ(simboard::now_ns(), start + 70);
  EXPECT_EQ(simboard::counters().polls, 10u);
  EXPECT_EQ(simboard::counters().nonFifoPolls, 10u) << "the thread was never raised";
}

TEST_F(BoardTest, WritesAreLoggedWithTimeThreadAndScheduling) {
  simboard::set_now_ns(123456);
  simboard::set_sched_state({SCHED_FIFO, 99});
  gpio()[SET0] = 0x10;
  gpio()[20] = 0xBEEF;
  const simboard::EventLog &log = simboard::events();
  // An assertion, not an expectation, since the lines below index both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, simboard::EventKind::SetWrite);
  EXPECT_EQ(log[0].value, 0x10u);
  EXPECT_EQ(log[0].timeNs, 123456u);
  EXPECT_EQ(log[0].tid, static_cast<int>(real::gettid()));
  EXPECT_EQ(log[0].inForce.policy, SCHED_FIFO);
  EXPECT_EQ(log[1].kind, simboard::EventKind::OtherWrite);
  EXPECT_EQ(log[1].word, 20u);
  EXPECT_EQ(gpio()[20], 0xBEEFu) << "other words hold what is written";
}

TEST_F(BoardTest, LogKeepsItsCapacityAndCountsWhatItDrops) {
  const size_t extra = 10;
  // Ten stores more than the log can hold: its size stops at the capacity and the other ten show
  // up only in dropped().
  for (size_t i = 0; i < simboard::EventLog::CAPACITY + extra; ++i) {
    gpio()[SET0] = 1;
  }
  EXPECT_EQ(simboard::events().size(), simboard::EventLog::CAPACITY);
  EXPECT_EQ(simboard::events().dropped(), extra);
}

// How the host shapes the start signal.
enum class StartSignal {
  MadeOutputWithLatchLow,    // the pin becomes an output while its latch is clear
  ClearedWhileOutput,        // the pin is an output driven high, then cleared
  RaisedAgainBeforeRelease,  // low for long enough, but high again when released
};

struct StartCase {
  const char *name;
  int type;
  StartSignal shape;
  uint64_t lowNs;
  bool answers;
};

class StartSignalTest : public BoardTest, public ::testing::WithParamInterface<StartCase> {};

// The pull-up holds the released line high for 30 us; a sensor that answers
// then pulls it low for its response.
TEST_P(StartSignalTest, SensorAnswersOnlyALongEnoughLow) {
  const StartCase &c = GetParam();
  const int pin = 4;
  // The fifth byte is the checksum, 1 + 2 + 3 + 4 = 10.
  simboard::attach_sensor(pin, simboard::dht_sensor(c.type, {1, 2, 3, 4, 10}));
  // At 1 us a poll, the 40 polls below reach 40 us after the release, past the 30 us of pull-up
  // and into the response.
  simboard::set_poll_period_ns(1000);
  const uint32_t output = function_bits(pin, 1);
  if (c.shape == StartSignal::MadeOutputWithLatchLow) {
    // The latch is not written here, so this shape relies on it being clear when the test starts.
    gpio()[0] = output;
  } else {
    // The latch is raised before the pin becomes an output; the other way round, the pin would
    // drive low at once and the start signal would begin too early.
    gpio()[SET0] = 1u << pin;
    gpio()[0] = output;
    // The time spent high must not count as low. If the sensor measured from the switch to output,
    // the 500 us case would come to 5.5 ms and be answered.
    simboard::set_now_ns(simboard::now_ns() + 5000000);  // a while high first
    gpio()[CLEAR0] = 1u << pin;
  }
  simboard::set_now_ns(simboard::now_ns() + c.lowNs);
  if (c.shape == StartSignal::RaisedAgainBeforeRelease) {
    // Writes take no board time, so the release follows at the same instant. The 2 ms low is long
    // enough for a DHT22, and only the high latch at release prevents an answer.
    gpio()[SET0] = 1u << pin;
  }
  gpio()[0] = 0;  // released

  bool sawLow = false;
  for (int i = 0; i < 40; ++i) {
    const bool low = (gpio()[LEVEL0] & (1u << pin)) == 0;
    sawLow = sawLow || low;
  }
  EXPECT_EQ(sawLow, c.answers);
}

constexpr uint64_t MS = 1000000;

// The just_short and minimum cases lie 1 ns apart and fix the limits as inclusive: 18 ms for type
// 11, 1 ms for type 22. Such a margin works because the clock moves only by polls and by
// set_now_ns.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StartSignalTest,
    ::testing::Values(
        StartCase{"dht11_just_short", 11, StartSignal::MadeOutputWithLatchLow, 18 * MS - 1, false},
        StartCase{"dht11_minimum", 11, StartSignal::MadeOutputWithLatchLow, 18 * MS, true},
        StartCase{"dht11_1ms", 11, StartSignal::MadeOutputWithLatchLow, 1 * MS, false},
        StartCase{"dht22_just_short", 22, StartSignal::MadeOutputWithLatchLow, 1 * MS - 1, false},
        StartCase{"dht22_minimum", 22, StartSignal::MadeOutputWithLatchLow, 1 * MS, true},
        StartCase{"dht22_500us", 22, StartSignal::MadeOutputWithLatchLow, MS / 2, false},
        StartCase{"dht22_cleared_while_output", 22, StartSignal::ClearedWhileOutput, 1 * MS, true},
        StartCase{"dht22_cleared_too_briefly", 22, StartSignal::ClearedWhileOutput, MS / 2, false},
        StartCase{"dht22_raised_again", 22, StartSignal::RaisedAgainBeforeRelease, 2 * MS, false}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return info.param.name; });

TEST_F(BoardTest, LineIdlesHighAfterTheAnswer) {
  simboard::Waveform wave;
  wave.add(false, 3000);
  simboard::attach_sensor(2, simboard::sensor_answering(22, wave));
  simboard::set_poll_period_ns(1000);
  gpio()[0] = function_bits(2, 1);
  simboard::set_now_ns(simboard::now_ns() + MS);
  gpio()[0] = 0;
  uint32_t levels = 0;
  for (int i = 0; i < 5; ++i) {
    // The oldest sample ends up in the highest bit. The clock advances before the level is taken,
    // so the five samples are at 1 to 5 us and the one at 3 us is already past the 3000 ns low.
    levels = (levels << 1) | ((gpio()[LEVEL0] >> 2) & 1);
  }
  EXPECT_EQ(levels, 0b00111u) << "low at 1 and 2 us, high from 3 us on";
}

TEST_F(BoardTest, RealClockModeMeasuresRealTimeBetweenWrites) {
  simboard::set_clock_mode(simboard::ClockMode::Real);
  simboard::set_poll_period_ns(1000);
  simboard::attach_sensor(4, simboard::dht_sensor(22, {1, 2, 3, 4, 10}));
  gpio()[0] = function_bits(4, 1);  // low from here
  const uint64_t lowAt = simboard::now_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time, not the board's
  gpio()[0] = 0;
  const uint64_t releasedAt = simboard::now_ns();
  EXPECT_GE(releasedAt - lowAt, 2 * MS);

  // Must come before the polls, which push the board's time ahead by 40 us without that much real
  // time having to pass.
  EXPECT_LE(releasedAt, static_cast<uint64_t>(real::monotonic_ns()));

  bool sawLow = false;
  for (int i = 0; i < 40; ++i) {
    const bool low = (gpio()[LEVEL0] & (1u << 4)) == 0;
    sawLow = sawLow || low;
  }
  EXPECT_TRUE(sawLow) << "2 ms of real time is a start signal for a DHT22";
  // The equality is exact, so real time spent in the polling loop is not added; it enters the
  // board's clock at writes.
  EXPECT_EQ(simboard::now_ns(), releasedAt + 40 * uint64_t{1000}) << "polls still add the period";
}

#if defined(__x86_64__)
// A read-modify-write instruction is one load and one store of the word.
TEST_F(BoardTest, ReadModifyWriteInstructionsLoadAndStore) {
  volatile uint32_t *word = &gpio()[1];
  *word = 0xF0;
  asm volatile("orl $0x0F, (%0)" : : "r"(word) : "memory");
  EXPECT_EQ(simboard::peek(1), 0xFFu);
  asm volatile("andl $0x3C, (%0)" : : "r"(word) : "memory");
  EXPECT_EQ(simboard::peek(1), 0x3Cu);
  // One load for each of the two instructions, and one store for each plus the plain assignment.
  // The peeks are not counted.
  const simboard::Counters counters = simboard::counters();
  EXPECT_EQ(counters.loads, 2u);
  EXPECT_EQ(counters.stores, 3u);
}

TEST_F(BoardTest, LoadsOfEveryFormReachTheBoard) {
  // With every pin an output, LEVEL0 reads back the latches, so this pattern is the value that
  // each load below must deliver. An input would read as pulled up instead.
  simboard::preset(SET0, 0x00C0FFEEu);
  gpio()[0] = 0x49249249u;  // every pin of word 0 an output
  gpio()[1] = 0x09249249u;
  gpio()[2] = 0x09249249u;
  gpio()[3] = 0x09249249u;
  const uint32_t expected = simboard::peek(LEVEL0);

  uint32_t plain = 0;
  // Byte offset 52 is word 13, LEVEL0.
  asm volatile("movl 52(%1), %0" : "=r"(plain) : "r"(gpio()) : "memory");
  EXPECT_EQ(plain, expected);

  uint64_t extended = ~0ull;  // a 32-bit load clears the upper half
  // r11 starts as all ones, so an upper half left untouched would show as 0xFFFFFFFF above the
  // loaded word.
  asm volatile("movq $-1, %%r11\n\tmovl 52(%1), %%r11d\n\tmovq %%r11, %0"
               : "=r"(extended)
               : "r"(gpio())
               : "r11", "memory");
  EXPECT_EQ(extended, expected);

  uint32_t indexed = 0;
  asm volatile("movl (%1,%2,4), %0" : "=r"(indexed) : "r"(gpio()), "r"(13l) : "memory");
  EXPECT_EQ(indexed, expected);

  uint8_t zero = 0;  // not a plain load: single-stepped
  // Bit 16 of the pattern is clear and bit 5 is set, so the two tests expect opposite zero flags
  // and a fixed flag could not pass both.
  asm volatile("testl $0x10000, 52(%1)\n\tsetz %0" : "=r"(zero) : "r"(gpio()) : "memory", "cc");
  EXPECT_EQ(zero, 1);
  asm volatile("testl $0x20, 52(%1)\n\tsetz %0" : "=r"(zero) : "r"(gpio()) : "memory", "cc");
  EXPECT_EQ(zero, 0);

  // One poll for each of the five instructions: the single-stepped ones are not counted twice, and
  // peek(LEVEL0) is not a poll.
  EXPECT_EQ(simboard::counters().polls, 5u);
}
#endif

}  // namespace
}  // namespace dhttest
