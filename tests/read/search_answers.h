// Answers made up at random, for a search beyond the busy-Pi sweep
// (stall_sweep.h): a synthetic sensor whose timing lies anywhere within what
// the decoder assumes of one (dht_timed_decode.h), half of them sending a
// frame whose one-bit shift keeps the checksum, read with the reading
// thread's stalls where they hurt (across edges, just before and after
// them, at random, on a background of short ones) and spikes of noise of up
// to 4 us, on one of the boards' profiles or at a poll period of 5 ns to
// 4 us. Each seed makes one answer, the same on every machine.
#ifndef TESTS_READ_SEARCH_ANSWERS_H
#define TESTS_READ_SEARCH_ANSWERS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "capture_model.h"
#include "dht_models.h"
#include "thread_stalls.h"
#include "waveform.h"

namespace dhttest {

struct SearchAnswer {
  int type;
  simboard::DhtBytes bytes;
  std::vector<uint64_t> runsNs;  // alternating, the first high (the pull-up)
  ModelProfile profile;
  std::vector<simboard::Stall> stalls;  // in order, none overlapping
  std::string what;                     // the sensor's timing and its faults, in words
};

// The decoder's model of a sensor: every 1-high at least the mean data low,
// and every 0-high at most three quarters of it (the gap the count decode's
// frame checks hold every frame to).
constexpr double SEARCH_ONE_HIGH_MIN = 1.0;
constexpr double SEARCH_ZERO_HIGH_MAX = 0.75;

SearchAnswer search_answer(uint64_t seed);

// The answer on the line: its runs, then the idle line.
simboard::Waveform search_waveform(const SearchAnswer &answer);

enum class SearchOutcome { Right, Refused, Wrong };
// Reads the answer by the capture model and the library's decoding.
SearchOutcome read_search_answer(const SearchAnswer &answer);

}  // namespace dhttest

#endif
