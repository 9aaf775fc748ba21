// The inits from many threads at once: one mapping however many threads
// make the first call, every caller sees the block the one mapping made, and
// pi_mmio_board reads the record of the devices meanwhile. A bounded stress
// test: it reports in how many rounds more than one mapping was made. The
// ThreadSanitizer build (preset tsan) runs it to find data races.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_board.h"
#include "stand_in_devices.h"

namespace {

using standin::g_devices;

constexpr int THREADS = 16;
constexpr int ROUNDS = 50;

struct Block {
  const char *name;
  void (*stand_in)();
  standin::Device standin::Devices::*device;
  int (*init)();
  volatile uint32_t **pointer;
};

class InitThreads : public standin::StandInBoardTest, public testing::WithParamInterface<Block> {};

TEST_P(InitThreads, TheFirstCallsFromManyThreadsMakeOneMapping) {
  const Block b = GetParam();
  int roundsWithMoreMaps = 0;
  int wrongResults = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    standin::reset();
    b.stand_in();
    (g_devices.*b.device).openError = 0;
    *b.pointer = nullptr;

    std::atomic<int> waiting{THREADS + 1};
    std::atomic<int> failures{0};
    std::vector<volatile uint32_t *> seen(THREADS, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        // All at once, as far as the scheduler lets them.
        --waiting;
        while (waiting.load() > 0) {
        }
        if (b.init() != PI_MMIO_OK) {
          ++failures;
        }
        seen[t] = __atomic_load_n(b.pointer, __ATOMIC_ACQUIRE);
      });
    }
    // A reader of the record meanwhile, as DHTSensor.board() is.
    std::thread reporter([&] {
      --waiting;
      while (waiting.load() > 0) {
      }
      pi_mmio_board_info board = {};
      for (int i = 0; i < 20; ++i) {
        pi_mmio_board(&board);
      }
    });
    for (std::thread &thread : threads) {
      thread.join();
    }
    reporter.join();

    if ((g_devices.*b.device).maps != 1) {
      ++roundsWithMoreMaps;
    }
    for (volatile uint32_t *pointer : seen) {
      if (pointer == nullptr || pointer != *b.pointer) {
        ++wrongResults;
      }
    }
    wrongResults += failures.load();
  }
  std::printf("%s from %d threads: more than one mapping in %d of %d rounds\n", b.name, THREADS,
              roundsWithMoreMaps, ROUNDS);
  EXPECT_EQ(roundsWithMoreMaps, 0);
  EXPECT_EQ(wrongResults, 0) << "calls that failed or saw another block";
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, InitThreads,
    testing::Values(Block{"pi_mmio_init", standin::stand_in_pi1, &standin::Devices::gpiomem,
                          pi_mmio_init, &pi_mmio_gpio},
                    Block{"pi_mmio_rp1_init", standin::stand_in_pi5, &standin::Devices::gpiomem0,
                          pi_mmio_rp1_init, &pi_mmio_rp1}),
    [](const testing::TestParamInfo<Block> &info) { return std::string(info.param.name); });

}  // namespace
