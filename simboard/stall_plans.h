// Plans of stalls of the reading thread (thread_stalls.h): once, periodic
// (the USB controller's 8 kHz, the timer tick's 1 kHz), at random, and two
// at once. Apart from the board's own state, which dht-read --simulate links
// too: these are for the tests and the benchmark.
#ifndef SIMBOARD_STALL_PLANS_H
#define SIMBOARD_STALL_PLANS_H

#include <stdint.h>

#include <vector>

#include "thread_stalls.h"

namespace simboard {

// Stall plans, sorted by start, until `untilNs` after the release.
std::vector<Stall> stall_once(uint64_t atNs, uint64_t ns);
std::vector<Stall> stall_every(uint64_t periodNs, uint64_t phaseNs, uint64_t ns, uint64_t untilNs);
// Stalls of minNs to maxNs at random, on average one every meanGapNs.
std::vector<Stall> stall_random(uint64_t seed, uint64_t meanGapNs, uint64_t minNs, uint64_t maxNs,
                                uint64_t untilNs);
// Two plans at once (a stall that begins inside another is merged into it).
std::vector<Stall> stall_mix(const std::vector<Stall> &a, const std::vector<Stall> &b);

}  // namespace simboard

#endif
