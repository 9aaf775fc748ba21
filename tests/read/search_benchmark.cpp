// Figures, not a test: the search beyond the sweep (search_answers.h).
//   read_search [ANSWERS [FIRST_SEED]]
// reads ANSWERS answers (default 1000000) from FIRST_SEED on, on every core,
// and prints how many were read right, refused and read wrong; each wrong
// one as a row for tests/read/found_cases_test.cpp, with its seed and what
// it is.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "search_answers.h"

namespace {

using dhttest::SearchAnswer;
using dhttest::SearchOutcome;

// Writes the answer as a nested C++ initializer that can be pasted as it stands: name, type,
// profile, bytes, runs, stalls. It takes many printf calls, so callers on several threads must
// hold a lock around it.
void print_row(uint64_t seed, const SearchAnswer &a) {
  printf("      // seed %llu: %s\n", static_cast<unsigned long long>(seed), a.what.c_str());
  printf("      {\"seed_%llu\",\n       %d,\n       {%llu, {%llu, %llu, %llu}},\n       {",
         static_cast<unsigned long long>(seed), a.type,
         static_cast<unsigned long long>(a.profile.pollPeriodNs),
         static_cast<unsigned long long>(a.profile.clock.readCostNs),
         static_cast<unsigned long long>(a.profile.clock.jitterNs),
         static_cast<unsigned long long>(a.profile.clock.resolutionNs));
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    printf("%s0x%02x", i == 0 ? "" : ", ", a.bytes[i]);
  }
  printf("},\n       {");
  for (const uint64_t ns : a.runsNs) {
    printf("%llu, ", static_cast<unsigned long long>(ns));
  }
  // The idle high that search_waveform adds is not in runsNs, so it is written out here to make
  // the row a complete waveform.
  printf("1000000},\n       {");
  for (size_t i = 0; i < a.stalls.size(); ++i) {
    printf("%s{%llu, %llu}", i == 0 ? "" : ", ", static_cast<unsigned long long>(a.stalls[i].atNs),
           static_cast<unsigned long long>(a.stalls[i].ns));
  }
  printf("}},\n");
}

}  // namespace

int main(int argc, char **argv) {
  // Text that is not a number reads as 0, which here means no answers at all.
  const uint64_t answers = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1000000;
  const uint64_t first = argc > 2 ? strtoull(argv[2], nullptr, 10) : 0;
  // The core count may be reported as 0 when it is unknown; one thread then does the work.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // The next seed to hand out. The atomic increment gives each seed to exactly one thread, and a
  // thread that was given slow ones simply takes fewer.
  std::atomic<uint64_t> next{first};
  std::atomic<uint64_t> right{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<uint64_t> wrong{0};
  std::mutex printing;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (uint64_t seed = next++; seed < first + answers; seed = next++) {
        const SearchAnswer answer = dhttest::search_answer(seed);
        switch (dhttest::read_search_answer(answer)) {
          case SearchOutcome::Right:
            ++right;
            break;
          case SearchOutcome::Refused:
            ++refused;
            break;
          case SearchOutcome::Wrong: {
            ++wrong;
            // Keeps the lines of one row together. Rows appear in the order the threads find them,
            // not by seed.
            const std::lock_guard<std::mutex> hold(printing);
            print_row(seed, answer);
            fflush(stdout);
            break;
          }
        }
      }
    });
  }
  // The threads use main's variables by reference, so they must all have ended before the totals
  // are read and main returns.
  for (std::thread &thread : pool) {
    thread.join();
  }
  printf("%llu answers from seed %llu: %llu read right, %llu refused, %llu read wrong\n",
         static_cast<unsigned long long>(answers), static_cast<unsigned long long>(first),
         static_cast<unsigned long long>(right.load()),
         static_cast<unsigned long long>(refused.load()),
         static_cast<unsigned long long>(wrong.load()));
  return 0;
}
