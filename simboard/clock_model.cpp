/*
 * Keeps simulated time as one nanosecond count that polls, clock reads and sleeps push forward,
 * beside the policy and priority the scheduling calls set. Polls and clock reads pass through the
 * stall plan; sleeps and the catch-up with real time bypass it. For real time, a caller takes
 * real_now() first and hands the result to catch_up().
 */
#include "clock_model.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace simboard {

namespace {

bool valid_priority(int policy, int priority) {
  switch (policy) {
    case SCHED_FIFO:
    case SCHED_RR:
      return priority >= 1 && priority <= FIFO_TOP_PRIORITY;
    case SCHED_OTHER:
    case SCHED_BATCH:
    case SCHED_IDLE:
      return priority == 0;
    default:
      return false;
  }
}

}  // namespace

RealNow real_now() {
  struct sched_param param = {};
  const int policy = real::sched_getscheduler(0);
  real::sched_getparam(0, &param);
  // The kernel reports the reset-on-fork flag inside the policy; left in, it would make
  // at_fifo_top() miss a SCHED_FIFO thread.
  return RealNow{static_cast<uint64_t>(real::monotonic_ns()),
                 SchedState{policy & ~SCHED_RESET_ON_FORK, param.sched_priority}};
}

void ClockModel::reset() {
  nowNs_ = START_TIME_NS;
  pollPeriodNs_ = DEFAULT_POLL_PERIOD_NS;
  clockProfile_ = DEFAULT_CLOCK_PROFILE;
  stalls_.clear();
  sched_ = SchedState{SCHED_OTHER, 0};
}

uint64_t ClockModel::read() {
  const uint64_t origin = stalls_.released() ? stalls_.origin() : 0;
  const uint64_t cost =
      clockProfile_.readCostNs + clock_jitter_ns(nowNs_ - origin, clockProfile_.jitterNs);
  nowNs_ = stalls_.advance(nowNs_, cost);
  const uint64_t resolution = clockProfile_.resolutionNs == 0 ? 1 : clockProfile_.resolutionNs;
  // Rounds down on the time since the release, or on absolute time before one: origin 500, now
  // 2750 and resolution 1000 read as 2500.
  return origin + (nowNs_ - origin) / resolution * resolution;
}

void ClockModel::sleep(int flags, uint64_t ns) {
  if ((flags & TIMER_ABSTIME) == 0) {
    nowNs_ += ns;
  } else if (ns > nowNs_) {
    nowNs_ = ns;
  }
}

void ClockModel::catch_up(const RealNow &real) {
  if (real.ns > nowNs_) {
    nowNs_ = real.ns;
  }
  sched_ = real.sched;
}

int ClockModel::set_scheduler(int policy, int priority) {
  const int basePolicy = policy & ~SCHED_RESET_ON_FORK;
  if (!valid_priority(basePolicy, priority)) {
    return EINVAL;
  }
  sched_ = SchedState{basePolicy, priority};
  return 0;
}

int ClockModel::priority_max(int policy) {
  switch (policy) {
    case SCHED_FIFO:
    case SCHED_RR:
      return FIFO_TOP_PRIORITY;
    case SCHED_OTHER:
    case SCHED_BATCH:
    case SCHED_IDLE:
      return 0;
    default:
      return -1;
  }
}

}  // namespace simboard
