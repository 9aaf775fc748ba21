// Stalls of the reading thread placed where they hurt a given answer most,
// beside the once, periodic and random plans of stall_plans.h: across each
// edge, ending just before or after one, inside the high of a 1, hiding a
// whole phase or a whole bit, two in one byte, and two in the highs of two
// 1-bits that, read as 0s, leave the checksum as it was. Every placement of a
// family is made (every edge, every pair), so a sweep over them is exhaustive
// where the answer allows it. Like stall_plans.h, for the tests and the
// benchmark only: dht-read --simulate links none of it.
//
// The answer is laid out as the sensor sends it (dht_models.h): run 0 the
// pull-up, runs 1 and 2 the response, run 3 + 2b bit b's low and 4 + 2b its
// high, run 83 the low after the 40 bits. Stalls are given from the release
// of the line, as the answer's runs are (thread_stalls.h).
#ifndef SIMBOARD_ADVERSARIAL_STALLS_H
#define SIMBOARD_ADVERSARIAL_STALLS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "dht_models.h"
#include "thread_stalls.h"
#include "waveform.h"

namespace simboard {

// One placement: the plan and where it lies, in words for the messages.
struct PlacedStalls {
  std::string where;
  std::vector<Stall> stalls;
};

// The runs of one answer that matter: the response, 40 bits and the low after
// them.
constexpr size_t RESPONSE_LOW_RUN = 1;
constexpr size_t FINAL_LOW_RUN = 83;
constexpr size_t bit_low_run(int bit) { return 3 + 2 * static_cast<size_t>(bit); }
constexpr size_t bit_high_run(int bit) { return 4 + 2 * static_cast<size_t>(bit); }

// Where run `run` of the answer starts, after the release.
uint64_t run_start_ns(const Waveform &answer, size_t run);
// "response low", "bit 7 high" (bit 0 the top bit of byte 0), "final low".
std::string run_name(size_t run);
// Whether bit `bit` (0 the top bit of byte 0, 39 the lowest of the checksum)
// of the bytes is a 1.
bool bit_is_one(const DhtBytes &bytes, int bit);
// "3 stalls: 40.0 us at 1234.5 us, ..." (the first few).
std::string describe_stalls(const std::vector<Stall> &stalls);

// The placements of each family; empty for an answer shorter than a whole
// transmission. Durations in ns.
//
// Across each edge from the response's first low to the end of the low after
// the 40 bits, each stall of `durationsNs`: centred on it, beginning just
// before or after it, ending 2 us or a third of a microsecond before or after
// it (an edge the thread misses by a hair, or sees at once).
std::vector<PlacedStalls> stalls_across_edges(const Waveform &answer,
                                              const std::vector<uint64_t> &durationsNs);
// Inside the high of every 1-bit: beginning just after its rise, centred, and
// ending just before its fall (a 1 whose polls are few enough for a 0).
std::vector<PlacedStalls> stalls_inside_one_highs(const Waveform &answer, const DhtBytes &bytes,
                                                  const std::vector<uint64_t> &durationsNs);
// One stall of each length starting every `stepNs` from the response's
// first low to the end of the low after the bits: with a step under the
// shortest phase, every way a stall can lie across the answer's phases.
std::vector<PlacedStalls> stalls_sliding_across(const Waveform &answer,
                                                const std::vector<uint64_t> &durationsNs,
                                                uint64_t stepNs);
// Hiding every phase of the response and the bits, and every whole bit (its
// low and high), from a third of a microsecond up to 30 us beyond either end:
// no poll sees the phase.
std::vector<PlacedStalls> stalls_hiding_phases(const Waveform &answer);
// Two stalls in one byte: one in the middle of each of two of its 16 phases,
// for every pair of them, in every byte.
std::vector<PlacedStalls> two_stalls_in_one_byte(const Waveform &answer,
                                                 const std::vector<uint64_t> &durationsNs);

// The pairs of bits (first < second) that are both 1 and whose reading as 0
// would keep the checksum: every such pair of the frame.
std::vector<std::pair<int, int>> checksum_keeping_pairs(const DhtBytes &bytes);
// One stall inside the high of each bit of every such pair, each at the
// offsets of stalls_inside_one_highs.
std::vector<PlacedStalls> stalls_in_checksum_keeping_pairs(
    const Waveform &answer, const DhtBytes &bytes, const std::vector<uint64_t> &durationsNs);

// Each placement on top of short periodic stalls (`ns` every `periodNs`),
// the background's phase moving by a prime step from one placement to the
// next, so that the placements meet it at every alignment.
std::vector<PlacedStalls> on_background(const std::vector<PlacedStalls> &placements,
                                        uint64_t periodNs, uint64_t ns, uint64_t untilNs);

}  // namespace simboard

#endif
