// The stalls placed against an answer: where they land decides what the
// busy-Pi sweep proves, so a placement in the wrong run, or a pair search
// that misses a pair, would weaken it without a sound.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "adversarial_stalls.h"
#include "dht_models.h"

namespace dhttest {
namespace {

constexpr uint64_t US = 1000;

// Bytes 01 F4 80 65 DA (50.0 %RH, -10.1 C). Read as 0, two 1s keep the sum
// when both have weight 128 in data bytes (-256), or one weight in a data
// byte and the same in the checksum. The 1s: bit 7 (weight 1); 8, 9, 10, 11,
// 13 (128, 64, 32, 16, 4); 16 (128); 25, 26, 29, 31 (64, 32, 4, 1); in the
// checksum 32, 33, 35, 36, 38 (128, 64, 16, 8, 2).
TEST(ChecksumKeepingPairs, AreEveryPairOfOnesWhoseClearingKeepsTheSum) {
  const std::vector<std::pair<int, int>> pairs =
      simboard::checksum_keeping_pairs({0x01, 0xF4, 0x80, 0x65, 0xDA});
  const std::set<std::pair<int, int>> expected = {{8, 16}, {8, 32},  {16, 32},
                                                  {9, 33}, {25, 33}, {11, 35}};
  using PairSet = std::set<std::pair<int, int>>;
  EXPECT_EQ(PairSet(pairs.begin(), pairs.end()), expected);
  EXPECT_EQ(pairs.size(), expected.size()) << "each pair once";
}

TEST(ChecksumKeepingPairs, NoneInAFrameWithoutOnesToTrade) {
  // 00 00 00 01 01: one 1 in the data, one in the checksum, of one weight.
  EXPECT_EQ(simboard::checksum_keeping_pairs({0, 0, 0, 0x01, 0x01}),
            (std::vector<std::pair<int, int>>{{31, 39}}));
  EXPECT_TRUE(simboard::checksum_keeping_pairs({0, 0, 0, 0, 0}).empty());
}

// The answer of 80 00 00 00 80: bits 0 and 32 are 1s.
simboard::Waveform two_ones() { return simboard::dht_answer({0x80, 0, 0, 0, 0x80}); }

TEST(StallsInsideOneHighs, LieInTheHighOfEachOneAndNowhereElse) {
  const simboard::Waveform answer = two_ones();
  const std::vector<simboard::PlacedStalls> placements =
      simboard::stalls_inside_one_highs(answer, {0x80, 0, 0, 0, 0x80}, {10 * US, 50 * US});
  ASSERT_EQ(placements.size(), 2u * 2u * 3u) << "two 1s, two lengths, three offsets";
  std::set<size_t> runs;
  for (const simboard::PlacedStalls &p : placements) {
    ASSERT_EQ(p.stalls.size(), 1u) << p.where;
    const simboard::Stall &s = p.stalls[0];
    const size_t run = s.atNs < simboard::run_start_ns(answer, simboard::bit_high_run(32))
                           ? simboard::bit_high_run(0)
                           : simboard::bit_high_run(32);
    EXPECT_GE(s.atNs, simboard::run_start_ns(answer, run)) << p.where;
    EXPECT_LE(s.atNs + s.ns, simboard::run_start_ns(answer, run + 1)) << p.where;
    runs.insert(run);
  }
  EXPECT_EQ(runs.size(), 2u);
}

TEST(StallsHidingPhases, BeginBeforeAndEndAfterThePhaseTheyHide) {
  const simboard::Waveform answer = two_ones();
  const std::vector<simboard::PlacedStalls> placements = simboard::stalls_hiding_phases(answer);
  ASSERT_FALSE(placements.empty());
  for (const simboard::PlacedStalls &p : placements) {
    ASSERT_EQ(p.stalls.size(), 1u) << p.where;
  }
  // The first placements hide the response low, the first one of all by a
  // third of a microsecond either way.
  const simboard::Stall &first = placements.front().stalls[0];
  EXPECT_EQ(first.atNs, simboard::run_start_ns(answer, 1) - 333);
  EXPECT_EQ(first.atNs + first.ns, simboard::run_start_ns(answer, 2) + 333);
  // And every phase and bit is hidden at five margins.
  EXPECT_EQ(placements.size(), 5u * (83u + 40u));
}

TEST(StallsAcrossEdges, CoverEveryEdgeFromTheResponseToTheEndOfTheFinalLow) {
  const simboard::Waveform answer = two_ones();
  const std::vector<simboard::PlacedStalls> placements =
      simboard::stalls_across_edges(answer, {40 * US});
  // 84 edges, seven positions each.
  ASSERT_EQ(placements.size(), 84u * 7u);
  for (size_t run = 1; run <= 84; ++run) {
    const uint64_t edge = simboard::run_start_ns(answer, run);
    const simboard::Stall &centred = placements[(run - 1) * 7].stalls.at(0);
    EXPECT_EQ(centred.atNs + centred.ns / 2, edge) << placements[(run - 1) * 7].where;
  }
}

TEST(StallsSlidingAcross, StartEveryStepFromBeforeTheResponseToTheEndOfTheAnswer) {
  const simboard::Waveform answer = two_ones();
  const std::vector<simboard::PlacedStalls> placements =
      simboard::stalls_sliding_across(answer, {45 * US}, 3 * US);
  ASSERT_GT(placements.size(), 1u);
  // The first ends as the response's first low begins, or begins at the
  // release where the pull-up is shorter than the stall (30 us here); the
  // last begins before the rise after the final low.
  const simboard::Stall &first = placements.front().stalls.at(0);
  EXPECT_EQ(first.atNs, 0u);
  EXPECT_EQ(first.ns, 45 * US);
  EXPECT_LT(placements.back().stalls.at(0).atNs, simboard::run_start_ns(answer, 84));
  for (size_t i = 1; i < placements.size(); ++i) {
    EXPECT_EQ(placements[i].stalls.at(0).atNs, placements[i - 1].stalls.at(0).atNs + 3 * US);
  }
}

TEST(OnBackground, AddsThePeriodicStallsAtAPhaseThatMovesWithThePlacement) {
  const std::vector<simboard::PlacedStalls> placements = {{"a", {{500 * US, 40 * US}}},
                                                          {"b", {{500 * US, 40 * US}}}};
  const std::vector<simboard::PlacedStalls> layered =
      simboard::on_background(placements, 100 * US, 12 * US, 1000 * US);
  ASSERT_EQ(layered.size(), 2u);
  EXPECT_EQ(layered[0].stalls.front().atNs, 0u);
  EXPECT_EQ(layered[1].stalls.front().atNs, 7 * US);
  // The background stall at 500 us begins with the placed one: merged.
  for (const simboard::PlacedStalls &p : layered) {
    for (size_t i = 1; i < p.stalls.size(); ++i) {
      EXPECT_GT(p.stalls[i].atNs, p.stalls[i - 1].atNs + p.stalls[i - 1].ns) << p.where;
    }
  }
}

}  // namespace
}  // namespace dhttest
