// The board's time and the scheduling of the thread under test: the
// simulated clock that polls and clock reads move on, the simulated
// platform's sleeps, and what the scheduling calls set. Plain state without
// a lock: the board keeps it inside its own state and calls it under its
// lock, and logs the calls itself.
#ifndef SIMBOARD_CLOCK_MODEL_H
#define SIMBOARD_CLOCK_MODEL_H

#include <sched.h>
#include <stdint.h>

#include "event_log.h"
#include "real_calls.h"
#include "thread_stalls.h"

namespace simboard {

constexpr uint64_t START_TIME_NS = 1000 * static_cast<uint64_t>(real::NANOS_PER_SECOND);
// Simulated time that each poll of the level register takes, by default.
constexpr uint64_t DEFAULT_POLL_PERIOD_NS = 1000;
// Simulated time that each read of the simulated monotonic clock takes (so
// that a busy wait on it terminates).
constexpr uint64_t CLOCK_READ_COST_NS = 1000;
// The clock by default: that cost, no jitter, nanosecond readings.
constexpr ClockProfile DEFAULT_CLOCK_PROFILE = {CLOCK_READ_COST_NS, 0, 1};
// The highest priority of SCHED_FIFO and SCHED_RR on Linux.
constexpr int FIFO_TOP_PRIORITY = 99;

// The kernel's clock and the thread's scheduling as they are now.
struct RealNow {
  uint64_t ns;
  SchedState sched;
};
// Direct system calls: for real clock mode, before the board's lock is taken.
RealNow real_now();

class ClockModel {
 public:
  // Start time, default poll period, SCHED_OTHER priority 0.
  void reset();

  uint64_t now_ns() const { return nowNs_; }
  void set_now_ns(uint64_t ns) { nowNs_ = ns; }
  void set_poll_period_ns(uint64_t ns) { pollPeriodNs_ = ns; }

  void set_clock_profile(const ClockProfile &profile) { clockProfile_ = profile; }
  // The reading thread's stalls from the next release of a line on
  // (thread_stalls.h); false for a plan too long.
  bool set_stalls(const Stall *stalls, size_t count) { return stalls_.set_plan(stalls, count); }
  // A line is let go: the stall plan starts now.
  void release_line() { stalls_.release(nowNs_); }

  // One poll: the clock moves on by the poll period (and any stall).
  void poll() { nowNs_ = stalls_.advance(nowNs_, pollPeriodNs_); }
  // One read of the simulated monotonic clock: the time after its cost, at
  // the clock's resolution (counted from the release).
  uint64_t read();
  // A sleep: by `ns`, or (TIMER_ABSTIME) until `ns` if that is later.
  void sleep(int flags, uint64_t ns);
  // Real clock mode, at a register write: the clock brought up to the real
  // time (never back), the scheduling to what the kernel says.
  void catch_up(const RealNow &real);

  SchedState sched() const { return sched_; }
  void set_sched(SchedState state) { sched_ = state; }
  bool at_fifo_top() const {
    return sched_.policy == SCHED_FIFO && sched_.priority == FIFO_TOP_PRIORITY;
  }

  // sched_setscheduler: 0, or EINVAL for a policy and priority that do not
  // go together (nothing changes). SCHED_RESET_ON_FORK is accepted.
  int set_scheduler(int policy, int priority);
  // sched_get_priority_max: -1 for an unknown policy.
  static int priority_max(int policy);

 private:
  uint64_t nowNs_ = START_TIME_NS;
  uint64_t pollPeriodNs_ = DEFAULT_POLL_PERIOD_NS;
  ClockProfile clockProfile_ = DEFAULT_CLOCK_PROFILE;
  StallClock stalls_;
  SchedState sched_ = {SCHED_OTHER, 0};
};

}  // namespace simboard

#endif
