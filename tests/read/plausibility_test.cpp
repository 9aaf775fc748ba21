// The frame and value checks on poll counts and bytes directly: each bound
// just inside and just outside, on a frame with datasheet timing at one poll
// per microsecond.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "dht_decode.h"

namespace dhttest {
namespace {

using Counts = std::array<uint32_t, DHT_PULSE_COUNT>;

// 0x02 0x8C 0x01 0x5F 0xEE (65.2 %RH, 35.1 C) as a DHT22 sends it: response
// 80/80, lows 50, 0-highs 27, 1-highs 70.
Counts datasheet_frame() {
  const uint8_t bytes[5] = {0x02, 0x8C, 0x01, 0x5F, 0xEE};
  Counts counts = {};
  counts[0] = 80;
  counts[1] = 80;
  for (int bit = 0; bit < 40; ++bit) {
    const bool one = ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
    counts[2 + 2 * bit] = 50;
    counts[3 + 2 * bit] = one ? 70 : 27;
  }
  return counts;
}

constexpr int LOW_OF_BIT9 = 2 + 2 * 8;
constexpr int HIGH_OF_BIT1 = 3;   // a 0
constexpr int HIGH_OF_BIT7 = 15;  // a 1 (0x02)

struct FrameCase {
  const char *name;
  std::function<void(Counts &)> change;
  bool plausible;
};

class FrameCheck : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCheck, AcceptsOrRefusesTheFrame) {
  Counts counts = datasheet_frame();
  GetParam().change(counts);
  EXPECT_EQ(dht_frame_plausible(counts.data(), dht_threshold(counts.data())), GetParam().plausible);
}

// The median low is 50 throughout (one low changes it by nothing) and the
// threshold 50 too, or 50 and a fraction; every bound has one poll of slack.
INSTANTIATE_TEST_SUITE_P(
    Bounds, FrameCheck,
    ::testing::Values(
        FrameCase{"datasheet_timing", [](Counts &) {}, true},
        // Data lows: 3/4 to 2 times the median.
        FrameCase{"low_of_37", [](Counts &c) { c[LOW_OF_BIT9] = 37; }, true},
        FrameCase{"low_of_36_half_a_split_low", [](Counts &c) { c[LOW_OF_BIT9] = 36; }, false},
        FrameCase{"low_of_101", [](Counts &c) { c[LOW_OF_BIT9] = 101; }, true},
        FrameCase{"low_of_102_a_stall", [](Counts &c) { c[LOW_OF_BIT9] = 102; }, false},
        // Highs: at least a fifth of the median low, at most twice it.
        FrameCase{"high_of_9", [](Counts &c) { c[HIGH_OF_BIT1] = 9; }, true},
        FrameCase{"high_of_8_a_spike", [](Counts &c) { c[HIGH_OF_BIT1] = 8; }, false},
        FrameCase{"high_of_101", [](Counts &c) { c[HIGH_OF_BIT7] = 101; }, true},
        FrameCase{"high_of_102_a_stall", [](Counts &c) { c[HIGH_OF_BIT7] = 102; }, false},
        // Between the groups: a 0 is at most 3/4 of the threshold, a 1 at
        // least the threshold itself.
        FrameCase{"zero_of_38", [](Counts &c) { c[HIGH_OF_BIT1] = 38; }, true},
        FrameCase{"zero_of_39_in_the_gap", [](Counts &c) { c[HIGH_OF_BIT1] = 39; }, false},
        FrameCase{"high_of_49_just_below_the_threshold", [](Counts &c) { c[HIGH_OF_BIT1] = 49; },
                  false},
        FrameCase{"one_equal_to_the_threshold", [](Counts &c) { c[HIGH_OF_BIT7] = 50; }, true},
        // The response: a low not short of 3/4 of a data low, a high of at
        // least 6/5 of one.
        FrameCase{"response_low_as_short_as_a_data_low", [](Counts &c) { c[0] = 50; }, true},
        FrameCase{"response_low_of_36", [](Counts &c) { c[0] = 36; }, false},
        FrameCase{"response_high_of_59", [](Counts &c) { c[1] = 59; }, true},
        FrameCase{"response_high_of_58", [](Counts &c) { c[1] = 58; }, false},
        FrameCase{"response_high_a_0_so_a_missed_response", [](Counts &c) { c[1] = 27; }, false},
        // One long low moves the threshold, not the median.
        FrameCase{"median_unmoved_by_one_long_low",
                  [](Counts &c) {
                    c[LOW_OF_BIT9] = 100;
                    c[LOW_OF_BIT9 + 2] = 40;
                  },
                  true}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return info.param.name; });

struct ValuesCase {
  const char *name;
  int type;
  std::array<uint8_t, 5> bytes;  // checksums are not looked at here
  bool possible;
};

class ValueRange : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(ValueRange, AcceptsOrRefusesTheValues) {
  EXPECT_EQ(dht_values_possible(GetParam().type, GetParam().bytes.data()), GetParam().possible);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ValueRange,
    ::testing::Values(
        ValuesCase{"dht22_100_0_percent", 22, {0x03, 0xE8, 0x00, 0xC8, 0}, true},
        ValuesCase{"dht22_100_1_percent", 22, {0x03, 0xE9, 0x00, 0xC8, 0}, false},
        ValuesCase{"dht22_85_0_degrees", 22, {0x01, 0xF4, 0x03, 0x52, 0}, true},
        ValuesCase{"dht22_85_1_degrees", 22, {0x01, 0xF4, 0x03, 0x53, 0}, false},
        ValuesCase{"dht22_minus_45_0_degrees", 22, {0x01, 0xF4, 0x81, 0xC2, 0}, true},
        ValuesCase{"dht22_minus_45_1_degrees", 22, {0x01, 0xF4, 0x81, 0xC3, 0}, false},
        ValuesCase{"dht22_0_percent_at_20_degrees", 22, {0x00, 0x00, 0x00, 0xC8, 0xC8}, true},
        ValuesCase{"dht22_minus_zero_degrees", 22, {0x01, 0xF4, 0x80, 0x00, 0x75}, true},
        ValuesCase{"dht22_all_zero", 22, {0, 0, 0, 0, 0}, false},
        ValuesCase{"dht11_100_percent_60_degrees", 11, {100, 0, 60, 0, 160}, true},
        ValuesCase{"dht11_101_percent", 11, {101, 0, 24, 0, 125}, false},
        ValuesCase{"dht11_61_degrees", 11, {55, 0, 61, 0, 116}, false},
        ValuesCase{"dht11_all_zero", 11, {0, 0, 0, 0, 0}, false}),
    [](const ::testing::TestParamInfo<ValuesCase> &info) { return info.param.name; });

// The capture of `counts` (the layout of dht_counts.h, then the low after
// the 40 bits, then the idle high) at one poll a microsecond, its edge times
// agreeing with the counts: no stall in it.
DhtCapture unstalled_capture(const Counts &counts) {
  DhtCapture capture = {};
  capture.waitPolls = 20;
  capture.edges[0] = 0;
  capture.edges[1] = 21000;
  for (int i = 0; i <= DHT_PULSE_COUNT; ++i) {
    capture.counts[i] = i < DHT_PULSE_COUNT ? counts[i] : 50;
    capture.edges[i + 2] = capture.edges[i + 1] + (capture.counts[i] + 1) * 1000;
  }
  const int phases = DHT_PULSE_COUNT + 1;
  capture.edges[phases + 2] =
      capture.edges[phases + 1] + (dht_idle_limit(capture.counts[0], capture.counts[1]) + 1) * 1000;
  capture.phases = phases;
  capture.idled = true;
  return capture;
}

// The whole decoding on counts: the datasheet frame decodes, and the frame of
// a stalled low, whose threshold lies above every high, does not come out as
// the all-zero reading whose checksum it passes.
TEST(DecodeFrame, DecodesTheDatasheetFrameAndRefusesAStalledOne) {
  Counts counts = datasheet_frame();
  float humidity = 0.0f;
  float temperature = 0.0f;
  ASSERT_EQ(dht_decode_capture(22, unstalled_capture(counts), &humidity, &temperature),
            DHT_READ_OK);
  EXPECT_FLOAT_EQ(humidity, 65.2f);
  EXPECT_FLOAT_EQ(temperature, 35.1f);

  counts[LOW_OF_BIT9] = 1000;
  humidity = 0.0f;
  temperature = 0.0f;
  EXPECT_EQ(dht_decode_capture(22, unstalled_capture(counts), &humidity, &temperature),
            DHT_READ_CHECKSUM);
  EXPECT_EQ(humidity, 0.0f);
  EXPECT_EQ(temperature, 0.0f);
}

}  // namespace
}  // namespace dhttest
