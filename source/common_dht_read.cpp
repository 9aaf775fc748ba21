// Waits and the switch to and from real-time scheduling used around a read.

#include "common_dht_read.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace {

constexpr long NANOS_PER_SECOND = 1000000000L;

bool is_earlier(const struct timespec &a, const struct timespec &b) {
  if (a.tv_sec != b.tv_sec) {
    return a.tv_sec < b.tv_sec;
  }
  return a.tv_nsec < b.tv_nsec;
}

}  // namespace

// The start signal must last its full length whatever happens to the time of
// day: an NTP step at boot (a Pi has no real-time clock) would otherwise cut
// it short or keep this thread spinning at real-time priority until the wall
// clock caught up. Hence the monotonic clock.
void busy_wait_milliseconds(uint32_t millis) {
  struct timespec deltatime;
  deltatime.tv_sec = static_cast<time_t>(millis / 1000);
  deltatime.tv_nsec = static_cast<long>(millis % 1000) * 1000000L;

  struct timespec walltime;
  clock_gettime(CLOCK_MONOTONIC, &walltime);

  struct timespec endtime;
  endtime.tv_sec = walltime.tv_sec + deltatime.tv_sec;
  endtime.tv_nsec = walltime.tv_nsec + deltatime.tv_nsec;
  if (endtime.tv_nsec >= NANOS_PER_SECOND) {
    endtime.tv_nsec -= NANOS_PER_SECOND;
    endtime.tv_sec += 1;
  }

  while (is_earlier(walltime, endtime)) {
    clock_gettime(CLOCK_MONOTONIC, &walltime);
  }
}

// The wait ends at a deadline on the monotonic clock, fixed before the first
// sleep. A signal ends a sleep call early; sleeping again towards the same
// deadline keeps the total length, and the time the signal took is not added
// on top (as it would be by sleeping a remainder again, once per signal).
// Any other result ends the wait.
void sleep_milliseconds(uint32_t millis) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(millis / 1000);
  deadline.tv_nsec += static_cast<long>(millis % 1000) * 1000000L;
  if (deadline.tv_nsec >= NANOS_PER_SECOND) {
    deadline.tv_nsec -= NANOS_PER_SECOND;
    deadline.tv_sec += 1;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void set_max_priority(void) {
  struct sched_param sched = {};
  sched.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // Without the right to real-time scheduling the read goes on at normal
  // priority, only with more risk of being preempted mid-capture.
  sched_setscheduler(0, SCHED_FIFO, &sched);
}

void set_default_priority(void) {
  struct sched_param sched = {};
  sched_setscheduler(0, SCHED_OTHER, &sched);
}
