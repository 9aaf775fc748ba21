/*
 * Adds stalls to the reading thread's time: set_plan copies a plan, release fixes its origin, and
 * advance consumes it in order.
 */
#include "thread_stalls.h"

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
  // The new plan stays idle until release, so advance adds only the operation's own time.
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
  // Each stall moves end, which can reach the next: with origin 0, end 10 and stalls {10, 5} and
  // {14, 3}, end becomes 15, then 18.
  while (next_ < count_ && end >= originNs_ + plan_[next_].atNs) {
    end += plan_[next_].ns;
    ++next_;
  }
  return end;
}

}  // namespace simboard
