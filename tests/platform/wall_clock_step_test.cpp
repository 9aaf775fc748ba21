// busy_wait_milliseconds must not follow the time of day. This program
// defines gettimeofday and clock_gettime itself; for the library's calls they
// take precedence over libc's. While a wait runs, the time of day it sees
// steps by an hour, and the monotonic clock is the machine's real one. The
// machine's own clock is never changed.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "common_dht_read.h"
#include "real_calls.h"

namespace {

constexpr int64_t HOUR_NS = 3600 * real::NANOS_PER_SECOND;
constexpr int64_t NEVER = INT64_MAX;

// One wait as the clocks saw it. Times are real monotonic nanoseconds after
// the wait's first clock reading, whichever clock that reading was of.
struct WaitWatch {
  int64_t lengthNs;
  int64_t stepBackAtNs;     // from here the time of day is an hour behind
  int64_t stepForwardAtNs;  // from here it is an hour ahead
  bool started = false;
  int64_t firstNs = 0;
  long readingsAtOrAfterEnd = 0;
  bool lastReadingAtOrAfterEnd = false;
};

// Only the thread that runs the wait sees the stepped clock.
thread_local WaitWatch *g_watch = nullptr;

// Notes a reading made now; returns the real monotonic time of it.
int64_t note_reading(WaitWatch &w) {
  const int64_t now = real::monotonic_ns();
  if (!w.started) {
    w.started = true;
    w.firstNs = now;
  }
  w.lastReadingAtOrAfterEnd = now - w.firstNs >= w.lengthNs;
  if (w.lastReadingAtOrAfterEnd) {
    ++w.readingsAtOrAfterEnd;
  }
  return now;
}

int64_t wall_step_ns(const WaitWatch &w, int64_t now) {
  const int64_t since = now - w.firstNs;
  if (since >= w.stepForwardAtNs) {
    return HOUR_NS;
  }
  if (since >= w.stepBackAtNs) {
    return -HOUR_NS;
  }
  return 0;
}

void shift(struct timespec *time, int64_t ns) {
  const int64_t total =
      static_cast<int64_t>(time->tv_sec) * real::NANOS_PER_SECOND + time->tv_nsec + ns;
  time->tv_sec = static_cast<time_t>(total / real::NANOS_PER_SECOND);
  time->tv_nsec = static_cast<long>(total % real::NANOS_PER_SECOND);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec *time) {
  WaitWatch *w = g_watch;
  if (w == nullptr || (clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC)) {
    return real::clock_gettime(clock, time);
  }
  const int64_t now = note_reading(*w);
  if (clock == CLOCK_MONOTONIC) {
    time->tv_sec = static_cast<time_t>(now / real::NANOS_PER_SECOND);
    time->tv_nsec = static_cast<long>(now % real::NANOS_PER_SECOND);
    return 0;
  }
  real::clock_gettime(CLOCK_REALTIME, time);
  shift(time, wall_step_ns(*w, now));
  return 0;
}

extern "C" int gettimeofday(struct timeval *time, void *) {
  WaitWatch *w = g_watch;
  if (w == nullptr) {
    return real::gettimeofday(time);
  }
  const int64_t now = note_reading(*w);
  struct timespec wall;
  real::clock_gettime(CLOCK_REALTIME, &wall);
  shift(&wall, wall_step_ns(*w, now));
  time->tv_sec = wall.tv_sec;
  time->tv_usec = static_cast<suseconds_t>(wall.tv_nsec / 1000);
  return 0;
}

namespace {

constexpr uint32_t WAIT_MS = 100;
constexpr int64_t WAIT_NS = WAIT_MS * 1000000LL;

struct Steps {
  const char *name;
  int64_t backAtNs;
  int64_t forwardAtNs;
};

void PrintTo(const Steps &steps, std::ostream *out) { *out << steps.name; }

// The wait as it would be on the time of day, to show that the stepped clock
// catches it.
void busy_wait_on_time_of_day(uint32_t millis) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  int64_t end = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec + millis * 1000LL;
  do {
    gettimeofday(&now, nullptr);
  } while (static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec < end);
}

class TimeOfDayStep : public testing::TestWithParam<Steps> {
 protected:
  void SetUp() override {
    // The library's calls reach these definitions only if the program
    // exports them ahead of libc's.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "clock_gettime"), reinterpret_cast<void *>(&clock_gettime));
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "gettimeofday"), reinterpret_cast<void *>(&gettimeofday));
  }

  // Runs the wait under the steps; returns its real monotonic length.
  static int64_t watched(void (*wait)(uint32_t), WaitWatch &w) {
    const int64_t before = real::monotonic_ns();
    g_watch = &w;
    wait(WAIT_MS);
    g_watch = nullptr;
    return real::monotonic_ns() - before;
  }
};

// On the time of day the wait would end at the step forward (too early), or
// spin on after the step back until the step forward ends it (too late).
TEST_P(TimeOfDayStep, BusyWaitEndsAtTheFirstMonotonicReadingPastItsLength) {
  WaitWatch w{WAIT_NS, GetParam().backAtNs, GetParam().forwardAtNs};
  EXPECT_GE(watched(busy_wait_milliseconds, w), WAIT_NS);
  EXPECT_EQ(w.readingsAtOrAfterEnd, 1);
  EXPECT_TRUE(w.lastReadingAtOrAfterEnd);
}

TEST_P(TimeOfDayStep, WouldUpsetAWaitOnTheTimeOfDay) {
  WaitWatch w{WAIT_NS, GetParam().backAtNs, GetParam().forwardAtNs};
  const int64_t elapsed = watched(busy_wait_on_time_of_day, w);
  EXPECT_TRUE(elapsed < WAIT_NS || w.readingsAtOrAfterEnd > 1)
      << "elapsed " << elapsed << " ns, " << w.readingsAtOrAfterEnd << " readings after the end";
}

INSTANTIATE_TEST_SUITE_P(Steps, TimeOfDayStep,
                         testing::Values(Steps{"BackThenForward", WAIT_NS / 4, 3 * WAIT_NS},
                                         Steps{"Forward", NEVER, WAIT_NS / 4}),
                         [](const testing::TestParamInfo<Steps> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
