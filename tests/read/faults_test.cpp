// Sensors that do not answer properly, and arguments that are refused.

#include <sched.h>

#include <functional>

#include "board_fixture.h"

namespace dhttest {
namespace {

// 65.2 %RH and 35.1 C: 0x028C is 652 and 0x015F is 351, in tenths. The last byte is the sum of the
// others, 2 + 140 + 1 + 95 = 238 = 0xEE.
constexpr simboard::DhtBytes GOOD_BYTES = {0x02, 0x8C, 0x01, 0x5F, 0xEE};

// Phases that time out: the exact number of polls shows which phase it was
// and that it ran to the limit of 32000.
struct TimeoutCase {
  const char *name;
  // Run inside the test body, after SetUp has reset the board; attaching while the parameters are
  // built would be lost to that reset.
  std::function<void()> attach;
  // The exact total over the whole read, not a minimum, so a read that gave up early or went on
  // into another phase fails the test.
  uint64_t polls;
};

class Timeout : public BoardTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeout, FailsAfterThePollLimitWithOutputsZeroAndNormalScheduling) {
  const TimeoutCase &c = GetParam();
  c.attach();
  const Reading reading = read(22, 4);
  EXPECT_EQ(reading.status, DHT_READ_TIMEOUT);
  // The fixture starts both outputs at -99, so a zero here was written by the read.
  EXPECT_EQ(reading.humidity, 0.0f);
  EXPECT_EQ(reading.temperature, 0.0f);
  EXPECT_EQ(simboard::counters().polls, c.polls);
  // A timeout leaves the read by another path than a success, and that path too must end with the
  // thread at the ordinary policy and priority 0.
  EXPECT_EQ(simboard::sched_state().policy, SCHED_OTHER);
  EXPECT_EQ(simboard::sched_state().priority, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, Timeout,
    ::testing::Values(
        // The line stays high: all 32000 polls go to the wait for the answer.
        TimeoutCase{"no_sensor", [] {}, DHT_COUNT_LIMIT},
        // One poll sees the line low at once, then the first low phase runs out.
        TimeoutCase{"line_held_low", [] { simboard::attach_sensor(4, simboard::held_low_line()); },
                    1 + DHT_COUNT_LIMIT},
        // A sensor that needs a longer start signal than the read gives.
        TimeoutCase{"start_signal_too_short_for_the_sensor",
                    [] {
                      simboard::Sensor sensor = simboard::dht_sensor(22, GOOD_BYTES);
                      // 25 ms. The sensor stays silent, so the count is the same as with no
                      // sensor: the whole limit goes to the wait for the answer.
                      sensor.minStartSignalNs = 25000000;
                      simboard::attach_sensor(4, sensor);
                    },
                    DHT_COUNT_LIMIT}),
    [](const ::testing::TestParamInfo<TimeoutCase> &info) { return info.param.name; });

// A transmission cut short leaves the line to the pull-up: the high phase in
// progress never ends.
class CutShort : public BoardTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutShort, TimesOut) {
  const int bits = GetParam();
  // Without the final low, the last bit's high merges with the idle line. Even after 40 bits the
  // answer is therefore one phase short of complete and must time out rather than decode.
  const bool finalLow = false;  // for 40 bits: everything but the final low
  simboard::attach_sensor(
      4, simboard::sensor_answering(
             22, simboard::dht_answer(GOOD_BYTES, simboard::DhtTiming(), bits, finalLow)));
  const Reading reading = read(22, 4);
  EXPECT_EQ(reading.status, DHT_READ_TIMEOUT);
  EXPECT_EQ(reading.humidity, 0.0f);
  EXPECT_EQ(reading.temperature, 0.0f);
}

// Cuts right after the response, early, midway and at either side of the last bit.
INSTANTIATE_TEST_SUITE_P(AfterBits, CutShort, ::testing::Values(0, 1, 20, 39, 40),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "after_" + std::to_string(info.param) + "_bits";
                         });

// The seed makes a case repeatable, and the three fields together form the test's name, so a
// failure tells which waveform and poll period to run again.
struct JitterCase {
  uint64_t seed;
  uint64_t amplitudeNs;
  uint64_t pollPeriodNs;
};

class Jitter : public BoardTest, public ::testing::WithParamInterface<JitterCase> {};

TEST_P(Jitter, StillDecodes) {
  const JitterCase &c = GetParam();
  // Counts are only as fine as one poll, so a slower poll adds its own error to the jitter: the
  // last case joins the largest jitter, 8000 ns, with the slowest poll, 2000 ns.
  simboard::set_poll_period_ns(c.pollPeriodNs);
  const simboard::Waveform wave =
      simboard::with_jitter(simboard::dht_answer(GOOD_BYTES), c.seed, c.amplitudeNs);
  simboard::attach_sensor(4, simboard::sensor_answering(22, wave));
  const Reading reading = read(22, 4);
  // Stops here on failure, since a failed read gives zeros and comparing them would only add
  // noise.
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 65.2f);
  EXPECT_FLOAT_EQ(reading.temperature, 35.1f);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Jitter,
                         ::testing::Values(JitterCase{1, 3000, 1000}, JitterCase{2, 3000, 1000},
                                           JitterCase{3, 3000, 100}, JitterCase{4, 8000, 1000},
                                           JitterCase{5, 8000, 2000}),
                         [](const ::testing::TestParamInfo<JitterCase> &info) {
                           return "seed_" + std::to_string(info.param.seed) + "_" +
                                  std::to_string(info.param.amplitudeNs) + "ns_at_" +
                                  std::to_string(info.param.pollPeriodNs) + "ns";
                         });

// Refused before any register access or scheduling call: the board sees
// nothing at all.
struct RefusedCase {
  const char *name;
  int type;
  int pin;
};

class Refused : public BoardTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithBadArgumentAndNothingTouched) {
  const RefusedCase &c = GetParam();
  // A working sensor sits on pin 4, so in the type cases a read that wrongly went ahead could get
  // an answer; the refusal has to come from the argument alone.
  simboard::attach_sensor(4, simboard::dht_sensor(22, GOOD_BYTES));
  const Reading reading = read(c.type, c.pin);
  EXPECT_EQ(reading.status, DHT_READ_BAD_ARGUMENT);
  // With both pointers valid, a refused read still zeroes the outputs, unlike the null case
  // further down, where they keep their old values.
  EXPECT_EQ(reading.humidity, 0.0f);
  EXPECT_EQ(reading.temperature, 0.0f);
  const simboard::Counters counters = simboard::counters();
  // Loads and stores show that no register was reached; the empty event log covers whatever else
  // the board records.
  EXPECT_EQ(counters.loads, 0u);
  EXPECT_EQ(counters.stores, 0u);
  EXPECT_EQ(simboard::events().size(), 0u);
}

// Each case has one wrong argument: the pin cases keep type 22 and the type cases keep pin 4. Pins
// -1 and 32 lie just outside 0 to 31, and type 21 is next to the accepted 22.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    ::testing::Values(RefusedCase{"pin_minus_1", 22, -1}, RefusedCase{"pin_32", 22, 32},
                      RefusedCase{"pin_1000", 22, 1000}, RefusedCase{"type_0", 0, 4},
                      RefusedCase{"type_2302", 2302, 4}, RefusedCase{"type_21", 21, 4}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

struct NullOutputCase {
  const char *name;
  // True passes a real address and false a null pointer: humidity_null is {false, true}, so only
  // the temperature can be written.
  bool humidity;
  bool temperature;
};

class NullOutput : public BoardTest, public ::testing::WithParamInterface<NullOutputCase> {};

TEST_P(NullOutput, IsRefusedWithTheOtherOutputUntouched) {
  const NullOutputCase &c = GetParam();
  simboard::attach_sensor(4, simboard::dht_sensor(22, GOOD_BYTES));
  float humidity = -99.0f;
  float temperature = -99.0f;
  // Calls the library directly, because the fixture's read() passes two valid addresses.
  EXPECT_EQ(
      pi_dht_read(22, 4, c.humidity ? &humidity : nullptr, c.temperature ? &temperature : nullptr),
      DHT_READ_BAD_ARGUMENT);
  // The read must check both pointers before it zeroes either output; zeroing one first would turn
  // the -99 of the valid output into 0. With both null, neither variable is passed, so these two
  // lines hold by themselves and the status is the real check.
  EXPECT_EQ(humidity, -99.0f);
  EXPECT_EQ(temperature, -99.0f);
  // Both counters are unsigned, so the sum being zero stands for no load and no store.
  EXPECT_EQ(simboard::counters().loads + simboard::counters().stores, 0u);
  EXPECT_EQ(simboard::events().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, NullOutput,
                         ::testing::Values(NullOutputCase{"humidity_null", false, true},
                                           NullOutputCase{"temperature_null", true, false},
                                           NullOutputCase{"both_null", false, false}),
                         [](const ::testing::TestParamInfo<NullOutputCase> &info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace dhttest
