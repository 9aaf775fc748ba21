// The sensor models: the bytes for given values, the shape of an answer,
// jitter, and following a waveform through time.

#include <gtest/gtest.h>

#include "dht_models.h"
#include "waveform.h"

namespace dhttest {
namespace {

using simboard::DhtBytes;

// Checks the sensor models as pure data, without a board or a clock. Values become five bytes, the
// bytes become a Waveform of alternating high and low runs, with_jitter varies the run lengths,
// and WaveformCursor turns a time into a level. The expected results are worked out by hand or
// taken from DhtTiming, so changed default timings do not break the tests.
struct EncodeCase {
  const char *name;
  int type;
  float humidity;
  float temperature;
  DhtBytes bytes;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheSensorsBytesWithChecksum) {
  const EncodeCase &c = GetParam();
  EXPECT_EQ(simboard::encode_values(c.type, c.humidity, c.temperature), c.bytes);
}

// Type 22 sends tenths in two bytes each: 65.2 is 652, or 0x028C. A negative temperature is its
// magnitude with the top bit set, so -10.1 is 101, or 0x0065, and becomes 0x8065. Type 11 sends
// whole numbers, limited to 0 to 255. The checksum is the low byte of the sum: 0x01 + 0xF4 + 0x80
// + 0x65 = 0x1DA gives 0xDA.
INSTANTIATE_TEST_SUITE_P(
    Values, Encode,
    ::testing::Values(
        EncodeCase{"dht22", 22, 65.2f, 35.1f, {0x02, 0x8C, 0x01, 0x5F, 0xEE}},
        EncodeCase{"dht22_below_zero", 22, 50.0f, -10.1f, {0x01, 0xF4, 0x80, 0x65, 0xDA}},
        EncodeCase{"dht22_rounds_to_zero_without_sign", 22, 0.0f, -0.04f, {0, 0, 0, 0, 0}},
        EncodeCase{"dht11", 11, 55.0f, 24.0f, {0x37, 0x00, 0x18, 0x00, 0x4F}},
        EncodeCase{"dht11_clamped", 11, 300.0f, -5.0f, {0xFF, 0, 0, 0, 0xFF}}),
    [](const ::testing::TestParamInfo<EncodeCase> &info) { return info.param.name; });

TEST(DhtAnswer, HasPullUpResponseBitsMostSignificantFirstAndFinalLow) {
  const simboard::DhtTiming timing;
  // Only the very first and very last bits are ones, so a reversed bit or byte order would show in
  // the checks below.
  const simboard::Waveform wave = simboard::dht_answer({0x80, 0, 0, 0, 0x01}, timing);
  // Three runs of pull-up and response, a low and a high for each of 40 bits, and the final low.
  ASSERT_EQ(wave.size(), 3u + 80u + 1u);
  EXPECT_TRUE(wave[0].high);
  EXPECT_EQ(wave[0].ns, timing.pullUpNs);
  EXPECT_FALSE(wave[1].high);
  EXPECT_EQ(wave[1].ns, timing.responseLowNs);
  EXPECT_EQ(wave[2].ns, timing.responseHighNs);
  EXPECT_EQ(wave[3].ns, timing.bitLowNs);
  EXPECT_EQ(wave[4].ns, timing.oneHighNs) << "bit 7 of byte 0 goes first";
  EXPECT_EQ(wave[6].ns, timing.zeroHighNs);
  EXPECT_EQ(wave[3 + 2 * 39 + 1].ns, timing.oneHighNs) << "bit 0 of byte 4 goes last";
  EXPECT_FALSE(wave[83].high);
  EXPECT_EQ(wave[83].ns, timing.finalLowNs);
}

TEST(DhtAnswer, CutShortEndsOnAHighPhase) {
  // Five bits give ten runs after the three leading ones, and a cut answer gets no final low.
  const simboard::Waveform wave = simboard::dht_answer({1, 2, 3, 4, 10}, simboard::DhtTiming(), 5);
  ASSERT_EQ(wave.size(), 3u + 10u);
  EXPECT_TRUE(wave[wave.size() - 1].high);
  const simboard::Waveform noFinalLow =
      simboard::dht_answer({1, 2, 3, 4, 10}, simboard::DhtTiming(), 40, false);
  EXPECT_EQ(noFinalLow.size(), 3u + 80u);
}

TEST(Jitter, IsDeterministicBoundedAndKeepsLevels) {
  simboard::Waveform wave = simboard::dht_answer({0x55, 0xAA, 0x0F, 0xF0, 0x0E});
  // The answer already ends low, so this lengthens its last run instead of adding one. Jitter must
  // leave that endless run alone, which is why the loop below stops before it.
  wave.add(false, simboard::FOREVER);
  const uint64_t amplitude = 3000;
  const simboard::Waveform a = simboard::with_jitter(wave, 7, amplitude);
  const simboard::Waveform b = simboard::with_jitter(wave, 7, amplitude);
  const simboard::Waveform other = simboard::with_jitter(wave, 8, amplitude);
  ASSERT_EQ(a.size(), wave.size());
  size_t changed = 0;
  size_t differsFromOtherSeed = 0;
  for (size_t i = 0; i + 1 < wave.size(); ++i) {
    EXPECT_EQ(a[i].high, wave[i].high);
    EXPECT_EQ(a[i].ns, b[i].ns) << "same seed, same jitter";
    EXPECT_LE(a[i].ns, wave[i].ns + amplitude);
    // The amplitude is added on the left because subtracting it from an unsigned length could wrap
    // below zero.
    EXPECT_GE(a[i].ns + amplitude, wave[i].ns);
    changed += a[i].ns != wave[i].ns;
    differsFromOtherSeed += a[i].ns != other[i].ns;
  }
  EXPECT_GT(changed, wave.size() / 2);
  EXPECT_GT(differsFromOtherSeed, wave.size() / 2);
  EXPECT_EQ(a[a.size() - 1].ns, simboard::FOREVER);
}

TEST(Jitter, NeverMakesARunVanish) {
  simboard::Waveform wave;
  wave.add(true, 2);
  wave.add(false, 2);
  for (uint64_t seed = 0; seed < 20; ++seed) {
    // The amplitude is 500 times the run length, so plain subtraction would often reach zero or
    // less. The floor of 1 ns keeps both runs.
    const simboard::Waveform jittered = simboard::with_jitter(wave, seed, 1000);
    ASSERT_EQ(jittered.size(), 2u);
    EXPECT_GE(jittered[0].ns, 1u);
    EXPECT_GE(jittered[1].ns, 1u);
  }
}

TEST(Waveform, MergesRunsOfOneLevelAndRefusesBeyondCapacity) {
  simboard::Waveform wave;
  wave.add(true, 5);
  wave.add(true, 6);
  ASSERT_EQ(wave.size(), 1u);
  EXPECT_EQ(wave[0].ns, 11u);
  // Run 0 is high, so odd indexes add low and even ones high. No two neighbours merge, and the
  // waveform is exactly full after the loop.
  for (size_t i = 1; i < simboard::Waveform::CAPACITY; ++i) {
    ASSERT_TRUE(wave.add(i % 2 == 0, 1));
  }
  const bool last = wave[wave.size() - 1].high;
  EXPECT_FALSE(wave.add(!last, 1));
  EXPECT_TRUE(wave.add(last, 1)) << "extending the last run needs no room";
  EXPECT_EQ(wave.size(), simboard::Waveform::CAPACITY);
}

TEST(WaveformCursor, ChangesLevelExactlyAtRunBoundariesAndIdlesHigh) {
  simboard::Waveform wave;
  wave.add(false, 10);
  wave.add(true, 5);
  wave.add(false, 1);
  simboard::WaveformCursor cursor;
  struct Probe {
    uint64_t at;
    bool high;
  };
  // Runs include their start and exclude their end: low from 0 to 9, high from 10 to 14, low at
  // 15, then idle high. One cursor serves all probes, and the last goes back from 1000 to 3, so it
  // must also cope with time running backwards.
  const Probe probes[] = {{0, false},  {9, false}, {10, true},   {14, true},
                          {15, false}, {16, true}, {1000, true}, {3, false}};
  for (const Probe &probe : probes) {
    EXPECT_EQ(cursor.level_at(wave, probe.at), probe.high) << "at " << probe.at;
  }
}

}  // namespace
}  // namespace dhttest
