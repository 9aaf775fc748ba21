// The search beyond the sweep, in the suite: answers made up at random
// within the decoder's model of a sensor (search_answers.h), and none of
// them read wrong. read_search runs millions; the suite runs the first
// seeds, in blocks that run side by side (fewer under a sanitizer or an
// emulator).

#include <gtest/gtest.h>
#include <stdint.h>

#include "search_answers.h"

namespace dhttest {
namespace {

#if defined(DHT_TESTS_EMULATED)
constexpr uint64_t SEEDS_PER_BLOCK = 500;
#elif defined(DHT_TESTS_SANITIZED)
constexpr uint64_t SEEDS_PER_BLOCK = 2500;
#else
constexpr uint64_t SEEDS_PER_BLOCK = 25000;
#endif
constexpr int BLOCKS = 8;
// Enough wrong readings to see what they have in common.
constexpr int WRONG_SHOWN = 5;

class SearchBlock : public ::testing::TestWithParam<int> {};

TEST_P(SearchBlock, NoAnswerWithinTheModelIsReadWrong) {
  const uint64_t first = static_cast<uint64_t>(GetParam()) * SEEDS_PER_BLOCK;
  int wrong = 0;
  for (uint64_t seed = first; seed < first + SEEDS_PER_BLOCK && wrong < WRONG_SHOWN; ++seed) {
    const SearchAnswer answer = search_answer(seed);
    if (read_search_answer(answer) == SearchOutcome::Wrong) {
      ++wrong;
      ADD_FAILURE() << "seed " << seed << " (read_search 1 " << seed
                    << " prints it): " << answer.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchBlock, ::testing::Range(0, BLOCKS));

}  // namespace
}  // namespace dhttest
