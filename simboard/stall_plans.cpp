/*
 * Builds stall lists in start order, as StallClock needs because it walks a plan once, front to
 * back.
 */
#include "stall_plans.h"

#include <algorithm>

namespace simboard {

std::vector<Stall> stall_once(uint64_t atNs, uint64_t ns) { return {Stall{atNs, ns}}; }

std::vector<Stall> stall_every(uint64_t periodNs, uint64_t phaseNs, uint64_t ns, uint64_t untilNs) {
  std::vector<Stall> plan;
  // periodNs must be above 0, or the loop cannot advance. untilNs itself is excluded: period 10,
  // phase 5, until 25 gives 5 and 15.
  for (uint64_t at = phaseNs; at < untilNs; at += periodNs) {
    plan.push_back(Stall{at, ns});
  }
  return plan;
}

std::vector<Stall> stall_random(uint64_t seed, uint64_t meanGapNs, uint64_t minNs, uint64_t maxNs,
                                uint64_t untilNs) {
  std::vector<Stall> plan;
  uint64_t state = seed * 2 + 1;
  const auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  uint64_t at = next() % (2 * meanGapNs);
  while (at < untilNs) {
    // The + 1 makes maxNs reachable: 100 to 103 draws modulo 4.
    const uint64_t ns = minNs + (maxNs > minNs ? next() % (maxNs - minNs + 1) : 0);
    plan.push_back(Stall{at, ns});
    // The gap counts from this stall's end, so stalls never overlap. It is 0 to 2 * meanGapNs - 1,
    // hence meanGapNs must not be 0.
    at += ns + next() % (2 * meanGapNs);
  }
  return plan;
}

std::vector<Stall> stall_mix(const std::vector<Stall> &a, const std::vector<Stall> &b) {
  std::vector<Stall> all(a);
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end(), [](const Stall &x, const Stall &y) { return x.atNs < y.atNs; });
  std::vector<Stall> merged;
  for (const Stall &s : all) {
    // Touching stalls join too: {0, 10} and {10, 5} become {0, 15}.
    if (!merged.empty() && s.atNs <= merged.back().atNs + merged.back().ns) {
      Stall &last = merged.back();
      last.ns = std::max(last.atNs + last.ns, s.atNs + s.ns) - last.atNs;
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

}  // namespace simboard
