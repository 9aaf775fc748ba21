#include "thread_stalls.h"

#include <algorithm>

namespace simboard {

uint64_t clock_jitter_ns(uint64_t sinceReleaseNs, uint64_t jitterNs) {
  if (jitterNs == 0) {
    return 0;
  }
  // splitmix64's finaliser: neighbouring times, unrelated jitters.
  uint64_t z = sinceReleaseNs + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z % (jitterNs + 1);
}

std::vector<Stall> stall_once(uint64_t atNs, uint64_t ns) { return {Stall{atNs, ns}}; }

std::vector<Stall> stall_every(uint64_t periodNs, uint64_t phaseNs, uint64_t ns, uint64_t untilNs) {
  std::vector<Stall> plan;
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
    const uint64_t ns = minNs + (maxNs > minNs ? next() % (maxNs - minNs + 1) : 0);
    plan.push_back(Stall{at, ns});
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
    if (!merged.empty() && s.atNs <= merged.back().atNs + merged.back().ns) {
      Stall &last = merged.back();
      last.ns = std::max(last.atNs + last.ns, s.atNs + s.ns) - last.atNs;
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

void StallClock::clear() {
  count_ = 0;
  next_ = 0;
  released_ = false;
  originNs_ = 0;
}

bool StallClock::set_plan(const Stall *stalls, size_t count) {
  if (count > MAX_STALLS) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    plan_[i] = stalls[i];
  }
  count_ = count;
  next_ = 0;
  released_ = false;
  return true;
}

void StallClock::release(uint64_t nowNs) {
  released_ = true;
  originNs_ = nowNs;
  next_ = 0;
}

uint64_t StallClock::advance(uint64_t nowNs, uint64_t ns) {
  uint64_t end = nowNs + ns;
  if (!released_) {
    return end;
  }
  while (next_ < count_ && end >= originNs_ + plan_[next_].atNs) {
    end += plan_[next_].ns;
    ++next_;
  }
  return end;
}

}  // namespace simboard
