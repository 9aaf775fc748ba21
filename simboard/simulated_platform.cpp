// The clock and scheduling calls of the C library, answered by the board.
//
// Linked into a test program, these definitions take precedence over the C
// library's for every caller in the process, the shipped library's calls
// through its PLT included. The monotonic clock is the board's simulated
// clock: reading it costs a little simulated time, sleeping on it moves it
// on by the interval, and no real time passes. Scheduling changes are only
// recorded; the real thread keeps its policy. Other clocks are the real ones.

#include <errno.h>
#include <sched.h>
#include <time.h>

#include "platform_answers.h"
#include "real_calls.h"

namespace {

constexpr uint64_t NANOS_PER_SECOND = real::NANOS_PER_SECOND;

struct timespec to_timespec(uint64_t ns) {
  struct timespec ts = {};
  ts.tv_sec = static_cast<time_t>(ns / NANOS_PER_SECOND);
  ts.tv_nsec = static_cast<long>(ns % NANOS_PER_SECOND);
  return ts;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, struct timespec *ts) __THROW {
  if (clock != CLOCK_MONOTONIC) {
    return real::clock_gettime(clock, ts);
  }
  *ts = to_timespec(simboard::platform::read_clock(clock));
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                    struct timespec *remain) {
  if (clock != CLOCK_MONOTONIC) {
    return real::clock_nanosleep(clock, flags, request, remain);
  }
  if (request->tv_sec < 0 || request->tv_nsec < 0 ||
      static_cast<uint64_t>(request->tv_nsec) >= NANOS_PER_SECOND) {
    return EINVAL;
  }
  // Never interrupted, so *remain is left alone, as the C library does.
  simboard::platform::sleep(clock, flags,
                            static_cast<uint64_t>(request->tv_sec) * NANOS_PER_SECOND +
                                static_cast<uint64_t>(request->tv_nsec));
  return 0;
}

int sched_setscheduler(pid_t, int policy, const struct sched_param *param) __THROW {
  const int error = simboard::platform::set_scheduler(policy, param->sched_priority);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

int sched_get_priority_max(int policy) __THROW {
  const int result = simboard::platform::priority_max(policy);
  if (result < 0) {
    errno = EINVAL;
  }
  return result;
}

int sched_getscheduler(pid_t) __THROW { return simboard::platform::get_scheduler().policy; }

int sched_getparam(pid_t, struct sched_param *param) __THROW {
  param->sched_priority = simboard::platform::get_scheduler().priority;
  return 0;
}

}  // extern "C"
