// The waits' arithmetic and calls, on a scripted clock. This program defines
// clock_gettime, gettimeofday and clock_nanosleep itself; for the library's
// calls they take precedence over libc's. While a script is set on a thread,
// that thread's clocks move only by the script (every clock alike, so that a
// wait on the wrong one still ends), and its sleeps are recorded and
// answered, not slept: a sleep moves the scripted clock to its end, or to the
// next signal of a scripted signal storm, which interrupts it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common_dht_read.h"
#include "real_calls.h"

namespace {

constexpr int64_t NS_PER_S = real::NANOS_PER_SECOND;
constexpr int64_t NS_PER_MS = 1000000;

struct SleepCall {
  clockid_t clock;
  int flags;
  struct timespec request;
};

struct Script {
  // Each reading returns nextNs, then moves it on by stepNs.
  int64_t nextNs = 0;
  int64_t stepNs = 0;
  long monotonicReadings = 0;
  int64_t lastReadingNs = -1;
  long otherClockReadings = 0;  // the time of day, or any other clock
  // A signal every signalEveryNs (0: none), from the first sleep call on;
  // handling one takes handlerNs before the interrupted call returns.
  int64_t signalEveryNs = 0;
  int64_t handlerNs = 0;
  int64_t nextSignalNs = -1;
  int otherError = 0;  // non-zero: the result of the first sleep call
  std::vector<SleepCall> sleeps;
};

thread_local Script *g_script = nullptr;

struct timespec to_timespec(int64_t ns) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ns / NS_PER_S);
  t.tv_nsec = static_cast<long>(ns % NS_PER_S);
  return t;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec *time) {
  Script *s = g_script;
  if (s == nullptr) {
    return real::clock_gettime(clock, time);
  }
  if (clock == CLOCK_MONOTONIC) {
    ++s->monotonicReadings;
  } else {
    ++s->otherClockReadings;
  }
  s->lastReadingNs = s->nextNs;
  *time = to_timespec(s->nextNs);
  s->nextNs += s->stepNs;
  return 0;
}

extern "C" int gettimeofday(struct timeval *time, void *) {
  if (g_script == nullptr) {
    return real::gettimeofday(time);
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time->tv_sec = now.tv_sec;
  time->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
  return 0;
}

int64_t to_ns(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                               struct timespec *remain) {
  Script *s = g_script;
  if (s == nullptr) {
    return real::clock_nanosleep(clock, flags, request, remain);
  }
  s->sleeps.push_back({clock, flags, *request});
  if (s->otherError != 0 && s->sleeps.size() == 1) {
    return s->otherError;
  }
  const int64_t now = s->nextNs;
  const int64_t end = (flags & TIMER_ABSTIME) != 0 ? to_ns(*request) : now + to_ns(*request);
  if (s->signalEveryNs > 0 && s->nextSignalNs < 0) {
    s->nextSignalNs = now + s->signalEveryNs;
  }
  if (s->signalEveryNs > 0 && s->nextSignalNs < end) {
    const int64_t signalNs = std::max(now, s->nextSignalNs);
    s->nextSignalNs = signalNs + s->signalEveryNs;
    s->nextNs = signalNs + s->handlerNs;
    if (remain != nullptr && (flags & TIMER_ABSTIME) == 0) {
      *remain = to_timespec(end - signalNs);
    }
    return EINTR;
  }
  s->nextNs = std::max(now, end);
  return 0;
}

namespace {

class ScriptedClock : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"clock_gettime", "gettimeofday", "clock_nanosleep"}) {
      ASSERT_NE(dlsym(RTLD_DEFAULT, name), nullptr);
    }
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "clock_gettime"), reinterpret_cast<void *>(&clock_gettime));
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "clock_nanosleep"), reinterpret_cast<void *>(&clock_nanosleep));
  }

  void TearDown() override { g_script = nullptr; }
};

struct BusyCase {
  const char *name;
  int64_t startNs;
  uint32_t millis;
  int64_t stepNs;
  long readings;  // how many the wait takes: the last is the first at or past the end
};

void PrintTo(const BusyCase &c, std::ostream *out) { *out << c.name; }

class BusyWaitScript : public ScriptedClock, public testing::WithParamInterface<BusyCase> {};

TEST_P(BusyWaitScript, EndsAtTheFirstReadingAtOrPastItsEnd) {
  const BusyCase c = GetParam();
  Script s;
  s.nextNs = c.startNs;
  s.stepNs = c.stepNs;
  g_script = &s;
  busy_wait_milliseconds(c.millis);
  g_script = nullptr;

  EXPECT_EQ(s.monotonicReadings + s.otherClockReadings, c.readings);
  EXPECT_EQ(s.lastReadingNs, c.startNs + (c.readings - 1) * c.stepNs);
  EXPECT_GE(s.lastReadingNs - c.startNs, c.millis * NS_PER_MS);
  EXPECT_EQ(s.otherClockReadings, 0);
  EXPECT_TRUE(s.sleeps.empty()) << "a busy wait never gives up the processor";
}

constexpr int64_t AT_10_7_S = 10 * NS_PER_S + 700 * NS_PER_MS;
constexpr int64_t LONGEST_NS = UINT32_MAX * NS_PER_MS;

INSTANTIATE_TEST_SUITE_P(
    Waits, BusyWaitScript,
    testing::Values(
        // Zero reads the clock once and is done.
        BusyCase{"Zero", AT_10_7_S, 0, NS_PER_MS, 1},
        BusyCase{"WithinASecond", 10 * NS_PER_S + 200 * NS_PER_MS, 500, NS_PER_MS, 501},
        // 10.7 s + 0.5 s carries into 11.2 s; without the carry it ends at 11.0 s.
        BusyCase{"CarriesIntoTheSeconds", AT_10_7_S, 500, NS_PER_MS, 501},
        BusyCase{"EndsOnAWholeSecond", 10 * NS_PER_S + 500 * NS_PER_MS, 500, NS_PER_MS, 501},
        // 1.5 s is one second and half a million microseconds: 0.9 s -> 2.4 s.
        BusyCase{"OneAndAHalfSeconds", 900 * NS_PER_MS, 1500, NS_PER_MS, 1501},
        // Readings at 10.7, 11.0 and 11.3 s: the end, 11.2 s, falls between two.
        BusyCase{"StepsOverTheEnd", AT_10_7_S, 500, 300 * NS_PER_MS, 3},
        // 4294967.295 s, to the nanosecond: one step of exactly that length
        // reaches the end, one a nanosecond shorter does not.
        BusyCase{"LongestInOneStep", AT_10_7_S, UINT32_MAX, LONGEST_NS, 2},
        BusyCase{"LongestJustShort", AT_10_7_S, UINT32_MAX, LONGEST_NS - 1, 3}),
    [](const testing::TestParamInfo<BusyCase> &info) { return std::string(info.param.name); });

struct SleepCase {
  const char *name;
  int64_t startNs;
  uint32_t millis;
  int64_t signalEveryNs;
  int64_t handlerNs;
  struct timespec deadline;  // expected: the request of every call
  size_t calls;
};

void PrintTo(const SleepCase &c, std::ostream *out) { *out << c.name; }

class SleepScript : public ScriptedClock, public testing::WithParamInterface<SleepCase> {};

// One clock reading fixes the deadline; every call, the first and each one
// after a signal, sleeps to that same deadline, and the wait ends there
// however many signals came and however long they took.
TEST_P(SleepScript, SleepsToOneDeadlineOnTheMonotonicClock) {
  const SleepCase &c = GetParam();
  Script s;
  s.nextNs = c.startNs;
  s.signalEveryNs = c.signalEveryNs;
  s.handlerNs = c.handlerNs;
  g_script = &s;
  sleep_milliseconds(c.millis);
  g_script = nullptr;

  EXPECT_EQ(s.monotonicReadings, 1);
  EXPECT_EQ(s.otherClockReadings, 0);
  ASSERT_EQ(s.sleeps.size(), c.calls);
  for (size_t i = 0; i < s.sleeps.size(); ++i) {
    SCOPED_TRACE("sleep call " + std::to_string(i));
    EXPECT_EQ(s.sleeps[i].clock, CLOCK_MONOTONIC);
    EXPECT_EQ(s.sleeps[i].flags, TIMER_ABSTIME);
    EXPECT_EQ(s.sleeps[i].request.tv_sec, c.deadline.tv_sec);
    EXPECT_EQ(s.sleeps[i].request.tv_nsec, c.deadline.tv_nsec);
    if (testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_EQ(s.nextNs, c.startNs + c.millis * NS_PER_MS) << "where the wait ended";
}

constexpr int64_t NS_PER_US = 1000;

INSTANTIATE_TEST_SUITE_P(
    Sleeps, SleepScript,
    testing::Values(
        // Zero is one sleep call to the present.
        SleepCase{"Zero", AT_10_7_S, 0, 0, 0, {10, 700000000}, 1},
        SleepCase{"UnderASecond", 0, 999, 0, 0, {0, 999000000}, 1},
        // 10.7 s + 0.5 s carries into 11.2 s.
        SleepCase{"CarriesIntoTheSeconds", AT_10_7_S, 500, 0, 0, {11, 200000000}, 1},
        SleepCase{"OneAndAHalfSeconds", 900 * NS_PER_MS, 1500, 0, 0, {2, 400000000}, 1},
        SleepCase{"Longest", AT_10_7_S, UINT32_MAX, 0, 0, {4294977, 995000000}, 1},
        // Signals at 200 and 400 ms, each taking a millisecond to handle.
        SleepCase{
            "InterruptedTwice", AT_10_7_S, 500, 200 * NS_PER_MS, NS_PER_MS, {11, 200000000}, 3},
        // A signal every 100 us, 30 us each: 4999 interruptions. Sleeping a
        // remainder again after each would add 4999 x 30 us, 150 ms.
        SleepCase{
            "SignalStorm", AT_10_7_S, 500, 100 * NS_PER_US, 30 * NS_PER_US, {11, 200000000}, 5000}),
    [](const testing::TestParamInfo<SleepCase> &info) { return std::string(info.param.name); });

// An error other than an interruption ends the wait early, silently.
TEST_F(ScriptedClock, SleepEndsAtAnErrorThatIsNoInterruption) {
  Script s;
  s.nextNs = AT_10_7_S;
  s.otherError = EINVAL;
  g_script = &s;
  sleep_milliseconds(500);
  g_script = nullptr;
  EXPECT_EQ(s.sleeps.size(), 1u);
  EXPECT_EQ(s.nextNs, AT_10_7_S);
}

}  // namespace
