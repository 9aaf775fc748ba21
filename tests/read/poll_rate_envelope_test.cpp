// The poll limit is a count: the time it allows per phase shrinks as the
// processor polls faster. Reads at the published level-read rates of the
// boards, against the longest phases the datasheets allow, must still
// decode; only far beyond the fastest board does the longest wait run past
// the limit.

#include <string>

#include "board_fixture.h"

namespace dhttest {
namespace {

constexpr simboard::DhtBytes BYTES = {0x01, 0xF4, 0x80, 0x65, 0xDA};

// The datasheets' extremes (AM2302/DHT22: the sensor pulls the line low 20
// to 200 us after it is released, response low and high 75 to 85 us, bit low
// 48 to 55 us, a 0 high 22 to 30 us, a 1 high 68 to 75 us), in the order
// pull-up, response low, response high, bit low, 0 high, 1 high.
// The slowest answer: the longest phases, which a fast poll must count
// within the limit.
constexpr simboard::DhtTiming SLOWEST_TIMING = {200000, 85000, 85000, 55000, 30000, 75000};
// The quickest answer: the shortest phases, which a slow poll must still
// resolve into counts that fall on the right side of the threshold (a 0's
// high against the average bit low).
constexpr simboard::DhtTiming QUICKEST_TIMING = {20000, 75000, 75000, 48000, 22000, 68000};

struct RateCase {
  const char *name;
  uint64_t pollPeriodNs;
  int status;
};

class PollRateEnvelope : public BoardTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PollRateEnvelope, TheLongestPhasesFitTheLimitAtEveryBoardsRate) {
  const RateCase &c = GetParam();
  simboard::set_poll_period_ns(c.pollPeriodNs);
  simboard::attach_sensor(
      4, simboard::sensor_answering(22, simboard::dht_answer(BYTES, SLOWEST_TIMING)));
  const Reading reading = read(22, 4);
  ASSERT_EQ(reading.status, c.status);
  if (c.status == DHT_READ_OK) {
    EXPECT_FLOAT_EQ(reading.humidity, 50.0f);
    EXPECT_FLOAT_EQ(reading.temperature, -10.1f);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, PollRateEnvelope,
                         ::testing::Values(
                             // Published level-read rates: about 9 M/s on a Pi 1, 6 to 10 M/s on a
                             // Pi 3 or 4.
                             RateCase{"pi3_or_4_at_6M_per_s", 167, DHT_READ_OK},
                             RateCase{"pi1_at_9M_per_s", 111, DHT_READ_OK},
                             RateCase{"fastest_pi_at_10M_per_s", 100, DHT_READ_OK},
                             // Margin: the 200 us wait is 32000 polls at 6.25 ns.
                             RateCase{"four_times_the_fastest", 25, DHT_READ_OK},
                             RateCase{"past_the_limit_at_200M_per_s", 5, DHT_READ_TIMEOUT}),
                         [](const ::testing::TestParamInfo<RateCase> &info) {
                           return std::string(info.param.name);
                         });

struct Rp1RateCase {
  const char *name;
  uint64_t pollPeriodNs;
  bool quickest;
};

class Rp1PollRateEnvelope : public Rp1BoardTest,
                            public ::testing::WithParamInterface<Rp1RateCase> {};

// A Pi 5 polls across PCIe: about a microsecond a poll, every phase tens of
// polls, the limit tens of milliseconds away.
TEST_P(Rp1PollRateEnvelope, EveryPhaseResolvesAtThePi5sRates) {
  const Rp1RateCase &c = GetParam();
  simboard::set_poll_period_ns(c.pollPeriodNs);
  simboard::attach_sensor(
      4, simboard::sensor_answering(
             22, simboard::dht_answer(BYTES, c.quickest ? QUICKEST_TIMING : SLOWEST_TIMING)));
  const Reading reading = read(22, 4);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 50.0f);
  EXPECT_FLOAT_EQ(reading.temperature, -10.1f);
}

INSTANTIATE_TEST_SUITE_P(Pi5, Rp1PollRateEnvelope,
                         ::testing::Values(Rp1RateCase{"slowest_answer_at_0_5us", 500, false},
                                           Rp1RateCase{"slowest_answer_at_1us", 1000, false},
                                           Rp1RateCase{"slowest_answer_at_2us", 2000, false},
                                           Rp1RateCase{"quickest_answer_at_0_5us", 500, true},
                                           Rp1RateCase{"quickest_answer_at_2us", 2000, true},
                                           // Margin: a 22 us high is still five polls.
                                           Rp1RateCase{"quickest_answer_at_4us", 4000, true}),
                         [](const ::testing::TestParamInfo<Rp1RateCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dhttest
