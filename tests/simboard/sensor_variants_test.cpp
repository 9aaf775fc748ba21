// The recordings made into other sensors: a coarse logic analyser's edges on
// its sample grid, a clock off by a factor, a clock drifting.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sensor_variants.h"
#include "waveform.h"

namespace dhttest {
namespace {

simboard::Waveform wave_of(const std::vector<simboard::Run> &runs) {
  simboard::Waveform wave;
  for (const simboard::Run &run : runs) {
    wave.add(run.high, run.ns);
  }
  return wave;
}

// Level and length of each run, comparable and printable.
using Runs = std::vector<std::pair<bool, uint64_t>>;

Runs runs_of(const simboard::Waveform &wave) {
  Runs runs;
  for (size_t i = 0; i < wave.size(); ++i) {
    runs.emplace_back(wave[i].high, wave[i].ns);
  }
  return runs;
}

// Edges at 22.3, 101.8 and 183 us after the release.
const simboard::Waveform RECORDED = wave_of({{true, 22300}, {false, 79500}, {true, 81200}});

struct ResampleCase {
  const char *name;
  uint64_t rateHz;
  uint64_t phaseNs;
  Runs runs;
};

class Resampled : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resampled, MovesEveryEdgeToTheNextSample) {
  const ResampleCase &c = GetParam();
  EXPECT_EQ(runs_of(simboard::resampled(RECORDED, c.rateHz, c.phaseNs)), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Resampled,
    ::testing::Values(
        // 30, 110, 190 us.
        ResampleCase{"at_100kHz", 100000, 0, {{true, 30000}, {false, 80000}, {true, 80000}}},
        // Samples at 5, 15, ...: 25, 105, 185 us.
        ResampleCase{
            "at_100kHz_5us_later", 100000, 5000, {{true, 25000}, {false, 80000}, {true, 80000}}},
        // 24, 104, 184 us.
        ResampleCase{"at_250kHz", 250000, 0, {{true, 24000}, {false, 80000}, {true, 80000}}},
        // An edge on a sample stays.
        ResampleCase{"at_10MHz", 10000000, 0, {{true, 22300}, {false, 79500}, {true, 81200}}}),
    [](const ::testing::TestParamInfo<ResampleCase> &info) { return info.param.name; });

TEST(ResampledAnswer, APhaseBetweenTwoSamplesIsGoneAndItsNeighboursJoin) {
  // A 3 us low from 22 to 25 us: both edges go to 30 us.
  const simboard::Waveform wave = wave_of({{true, 22000}, {false, 3000}, {true, 50000}});
  EXPECT_EQ(runs_of(simboard::resampled(wave, 100000)), (Runs{{true, 80000}}));
}

TEST(ResampledAnswer, KeepsAnEndlessRunEndless) {
  const simboard::Waveform wave = wave_of({{true, 22300}, {false, simboard::FOREVER}});
  EXPECT_EQ(runs_of(simboard::resampled(wave, 100000)),
            (Runs{{true, 30000}, {false, simboard::FOREVER}}));
}

TEST(Scaled, StretchesEveryRunByTheFactor) {
  EXPECT_EQ(runs_of(simboard::scaled(RECORDED, 700)),
            (Runs{{true, 15610}, {false, 55650}, {true, 56840}}));
}

TEST(Drifting, ScalesEachRunByTheFactorWhereItStarts) {
  // 0 to 200 us, 800/1000 at the release to 1200/1000 at the end.
  const simboard::Waveform wave = wave_of({{true, 100000}, {false, 50000}, {true, 50000}});
  EXPECT_EQ(runs_of(simboard::drifting(wave, 800, 1200)),
            (Runs{{true, 80000}, {false, 50000}, {true, 55000}}));
  EXPECT_EQ(runs_of(simboard::drifting(wave, 1000, 1000)), runs_of(wave));
}

}  // namespace
}  // namespace dhttest
