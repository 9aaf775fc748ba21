// The decoding of captures whose thread was stopped: where the counts alone
// would give a reading the sensor did not send, the read refuses it or
// decides the frame by its edge times, never by the counts.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "capture_model.h"
#include "dht_decode.h"
#include "dht_models.h"
#include "recordings.h"
#include "stall_plans.h"

namespace dhttest {
namespace {

constexpr uint64_t US = 1000;

// The count decode takes nothing but counts that the capture's times found
// unstalled: nothing else can make them.
static_assert(!std::is_default_constructible<DhtUnstalledCounts>::value,
              "only DhtCaptureTimes makes unstalled counts");
static_assert(!std::is_constructible<DhtUnstalledCounts, const uint32_t *>::value,
              "counts do not become unstalled by being passed");

// A capture at one poll a microsecond whose edge times agree with its counts,
// but for `stallUs` more time in the interval of phase `stalledPhase` (none
// for -1; the phases' count for the idle high after them): datasheet timing,
// 0x02 0x8C 0x01 0x5F 0xEE, and two spare phases.
DhtCapture capture_with_stall(int stalledPhase, uint32_t stallUs) {
  const uint8_t bytes[5] = {0x02, 0x8C, 0x01, 0x5F, 0xEE};
  DhtCapture capture = {};
  capture.waitPolls = 20;
  capture.edges[1] = 21000;
  const int phases = DHT_PULSE_COUNT + 3;
  for (int i = 0; i < phases; ++i) {
    uint32_t polls = i < 2 ? 80 : 50;
    if (i >= 2 && i < DHT_PULSE_COUNT && i % 2 != 0) {
      const int bit = (i - 3) / 2;
      polls = ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0 ? 70 : 27;
    }
    capture.counts[i] = polls;
    const uint32_t extra = i == stalledPhase ? stallUs * 1000 : 0;
    capture.edges[i + 2] = capture.edges[i + 1] + (polls + 1) * 1000 + extra;
  }
  const uint32_t idlePolls = dht_idle_limit(capture.counts[0], capture.counts[1]);
  const uint32_t idleExtra = stalledPhase == phases ? stallUs * 1000 : 0;
  capture.edges[phases + 2] = capture.edges[phases + 1] + (idlePolls + 1) * 1000 + idleExtra;
  capture.phases = phases;
  capture.idled = true;
  return capture;
}

struct UnstalledCase {
  const char *name;
  int stalledPhase;
  bool unstalled;
};

class UnstalledCounts : public ::testing::TestWithParam<UnstalledCase> {};

// A stall seen anywhere from the response to the low after the 40 bits
// withholds the counts; one in the spare phases after them does not, and
// neither does an excess within the clock's and the poll's slack.
TEST_P(UnstalledCounts, AreHandedOutOnlyWhereNoStallIsSeen) {
  const UnstalledCase &c = GetParam();
  DhtCaptureTimes times;
  ASSERT_TRUE(times.measure(capture_with_stall(c.stalledPhase, c.stalledPhase < 0 ? 0 : 20)));
  EXPECT_EQ(times.unstalled_counts() != nullptr, c.unstalled);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, UnstalledCounts,
    ::testing::Values(UnstalledCase{"none", -1, true},
                      UnstalledCase{"the_response_low", DHT_RESPONSE_LOW, false},
                      UnstalledCase{"the_first_bit_low", dht_bit_low(0), false},
                      UnstalledCase{"the_last_bit_high", dht_bit_high(DHT_DATA_BITS - 1), false},
                      UnstalledCase{"the_low_after_the_bits", DHT_PULSE_COUNT, false},
                      UnstalledCase{"a_spare_phase", DHT_PULSE_COUNT + 1, true}),
    [](const ::testing::TestParamInfo<UnstalledCase> &info) { return info.param.name; });

TEST(UnstalledCounts, AnExcessWithinTheSlackIsNoStall) {
  DhtCaptureTimes times;
  ASSERT_TRUE(times.measure(capture_with_stall(dht_bit_high(3), 1)));
  EXPECT_NE(times.unstalled_counts(), nullptr);
}

// A stall in the idle high's count as long as a last low may have hidden the
// answer's end: the counts are withheld, and the frame is not taken as ending
// at the idle line. A shorter one could not have.
TEST(UnstalledCounts, AStallInTheIdleHighThatMayHideTheLastLowWithholdsThem) {
  const int phases = DHT_PULSE_COUNT + 3;
  DhtCaptureTimes times;
  ASSERT_TRUE(times.measure(capture_with_stall(phases, 60)));
  EXPECT_TRUE(times.tailHidden);
  EXPECT_EQ(times.unstalled_counts(), nullptr);
  ASSERT_TRUE(times.measure(capture_with_stall(phases, 10)));
  EXPECT_FALSE(times.tailHidden);
  EXPECT_NE(times.unstalled_counts(), nullptr);
}

// Where run `index` of the answer starts (runs from the release on).
uint64_t run_start_ns(const simboard::Waveform &wave, size_t index) {
  uint64_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at += wave[i].ns;
  }
  return at;
}

// The run of bit b's high: run 0 is the pull-up, 1 and 2 the response.
size_t high_run(int bit) { return 4 + 2 * static_cast<size_t>(bit); }

struct CutOnesCase {
  const char *name;
  std::vector<simboard::Stall> background;
};

class CutOnes : public ::testing::TestWithParam<CutOnesCase> {};

// 0x02 0x8C 0x01 0x5F 0xEE: bit 7 of byte 1 and of the checksum are both 1,
// and reading both as 0 keeps the checksum (0x02 0x0C 0x01 0x5F 0x6E, 52.4
// %RH). A stall inside each of the two highs cuts its count to a 0's; the
// counts alone give that reading. The times see the stalls: the read takes
// the frame from them, or refuses it.
TEST_P(CutOnes, AreNeverReadAsZerosByTheirCounts) {
  const simboard::DhtBytes sent = {0x02, 0x8C, 0x01, 0x5F, 0xEE};
  const simboard::Waveform wave = simboard::dht_answer(sent);
  const std::vector<simboard::Stall> cuts = {{run_start_ns(wave, high_run(8)) + 10 * US, 45 * US},
                                             {run_start_ns(wave, high_run(32)) + 10 * US, 45 * US}};
  const std::vector<simboard::Stall> plan = simboard::stall_mix(cuts, GetParam().background);
  for (const simboard::BoardProfile &board : simboard::BOARD_PROFILES) {
    const ModelProfile profile = {board.pollPeriodNs, board.clock};
    const ModelCapture capture = capture_by_model(wave, profile, plan);
    const ModelReading byCounts = decode_counts_checked(22, capture);
    ASSERT_EQ(byCounts.status, DHT_READ_OK) << board.name << ": the fixture no longer cuts the 1s";
    ASSERT_FLOAT_EQ(byCounts.humidity, 52.4f) << board.name;

    const ModelReading reading = read_by_model(22, wave, profile, plan);
    if (reading.status == DHT_READ_OK) {
      EXPECT_FLOAT_EQ(reading.humidity, 65.2f) << board.name;
      EXPECT_FLOAT_EQ(reading.temperature, 35.1f) << board.name;
    } else {
      EXPECT_EQ(reading.status, DHT_READ_CHECKSUM) << board.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CutOnes,
    ::testing::Values(CutOnesCase{"alone", {}},
                      CutOnesCase{"with_12us_every_100us",
                                  simboard::stall_every(100 * US, 37 * US, 12 * US, 8000 * US)}),
    [](const ::testing::TestParamInfo<CutOnesCase> &info) { return info.param.name; });

// A stall that hides a bit's low, on a sensor that sends more after the 40
// bits (so that the capture does not end short): a 0-high, the low after it
// and the next 0-high look like one long high. Taken for a 1, the rest of the
// frame would shift by one bit. That merged high is longer than any 1 this
// frame measured, by more than its edges leave open: refused.
TEST(HiddenLow, IsNeverTakenForAOneAndABitLess) {
  // DHT11 timing: 54 us lows, 24 us 0-highs, 71 us 1-highs.
  simboard::DhtTiming timing;
  timing.bitLowNs = 54 * US;
  timing.zeroHighNs = 24 * US;
  timing.oneHighNs = 71 * US;
  const simboard::DhtBytes sent = simboard::with_checksum(0x24, 0x00, 0x1B, 0x00);
  const simboard::Waveform answer = simboard::dht_answer(sent, timing);
  // Eight more bits after the final low, as a sensor that sends more would.
  simboard::Waveform wave;
  for (size_t i = 0; i < answer.size(); ++i) {
    wave.add(answer[i].high, answer[i].ns);
  }
  for (int extra = 0; extra < 8; ++extra) {
    wave.add(true, (extra % 2 == 0 ? 71 : 24) * US);
    wave.add(false, 54 * US);
  }
  for (int bit = 0; bit + 1 < DHT_DATA_BITS; ++bit) {
    const bool zeroThenZero = ((sent[bit / 8] >> (7 - bit % 8)) & 1) == 0 &&
                              ((sent[(bit + 1) / 8] >> (7 - (bit + 1) % 8)) & 1) == 0;
    if (!zeroThenZero) {
      continue;
    }
    // From 10 us into bit's high to 4 us into the next one's.
    const std::vector<simboard::Stall> plan = {
        {run_start_ns(wave, high_run(bit)) + 10 * US, (24 - 10 + 54 + 4) * US}};
    for (const simboard::BoardProfile &board : simboard::BOARD_PROFILES) {
      const ModelReading reading =
          read_by_model(11, wave, ModelProfile{board.pollPeriodNs, board.clock}, plan);
      const std::string what =
          std::string(board.name) + ", the low after bit " + std::to_string(bit);
      if (reading.status == DHT_READ_OK) {
        EXPECT_EQ(reading.humidity, 36.0f) << what;
        EXPECT_EQ(reading.temperature, 27.0f) << what;
      }
    }
  }
}

// A stall that begins in the clock read after the poll that saw a 0-high
// begin, and outlasts that high: its excess is the interval before's, and no
// poll sees the high but that one. The high's end lies anywhere back to that
// poll; windows that kept it to its own reading's latency would hold no edge
// times at all, and the frame would be refused.
TEST(StallInAClockRead, LeavesTheEdgesItHidWithinTheirWindows) {
  const simboard::DhtBytes sent = {0x02, 0x8C, 0x01, 0x5F, 0xEE};
  const simboard::Waveform wave = simboard::dht_answer(sent);
  const simboard::BoardProfile &board = simboard::PI1_PROFILE;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    if (((sent[bit / 8] >> (7 - bit % 8)) & 1) != 0) {
      continue;
    }
    // The Pi 1's clock read takes 1.5 us after the poll that saw the edge.
    const std::vector<simboard::Stall> plan = {{run_start_ns(wave, high_run(bit)) + 600, 40 * US}};
    const ModelReading reading =
        read_by_model(22, wave, ModelProfile{board.pollPeriodNs, board.clock}, plan);
    EXPECT_EQ(reading.status, DHT_READ_OK) << "the high of bit " << bit;
    EXPECT_FLOAT_EQ(reading.humidity, 65.2f) << "the high of bit " << bit;
    EXPECT_FLOAT_EQ(reading.temperature, 35.1f) << "the high of bit " << bit;
  }
}

}  // namespace
}  // namespace dhttest
