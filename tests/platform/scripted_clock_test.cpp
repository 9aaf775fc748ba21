// The waits' arithmetic and calls, on a scripted clock. This program defines
// clock_gettime, gettimeofday and clock_nanosleep itself; for the library's
// calls they take precedence over libc's. While a script is set on a thread,
// that thread's clocks move only by the script (every clock alike, so that a
// wait on the wrong one still ends), and its sleeps are recorded and
// answered, not slept.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common_dht_read.h"
#include "real_calls.h"

namespace {

constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t NS_PER_MS = 1000000;

struct SleepCall {
  clockid_t clock;
  int flags;
  struct timespec request;
};

// How one clock_nanosleep call ends: its result, and the time it reports as
// still to go.
struct SleepAnswer {
  int result;
  struct timespec remain;
};

struct Script {
  // Each reading returns nextNs, then moves it on by stepNs.
  int64_t nextNs = 0;
  int64_t stepNs = 0;
  long monotonicReadings = 0;
  int64_t lastReadingNs = -1;
  long otherClockReadings = 0;  // the time of day, or any other clock
  std::vector<SleepAnswer> answers;  // used in order; then success
  std::vector<SleepCall> sleeps;
};

thread_local Script *script = nullptr;

struct timespec to_timespec(int64_t ns) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ns / NS_PER_S);
  t.tv_nsec = static_cast<long>(ns % NS_PER_S);
  return t;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec *time) {
  Script *s = script;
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
  if (script == nullptr) {
    return real::gettimeofday(time);
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time->tv_sec = now.tv_sec;
  time->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
  return 0;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                               struct timespec *remain) {
  Script *s = script;
  if (s == nullptr) {
    return real::clock_nanosleep(clock, flags, request, remain);
  }
  s->sleeps.push_back({clock, flags, *request});
  const size_t call = s->sleeps.size() - 1;
  if (call >= s->answers.size()) {
    return 0;
  }
  const SleepAnswer &answer = s->answers[call];
  if (answer.result == EINTR && remain != nullptr) {
    *remain = answer.remain;
  }
  return answer.result;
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

  void TearDown() override { script = nullptr; }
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
  script = &s;
  busy_wait_milliseconds(c.millis);
  script = nullptr;

  EXPECT_EQ(s.monotonicReadings + s.otherClockReadings, c.readings);
  EXPECT_EQ(s.lastReadingNs, c.startNs + (c.readings - 1) * c.stepNs);
  EXPECT_GE(s.lastReadingNs - c.startNs, c.millis * NS_PER_MS);
  EXPECT_EQ(s.otherClockReadings, 0);
  EXPECT_TRUE(s.sleeps.empty()) << "a busy wait never gives up the processor";
}

constexpr int64_t S_10_7 = 10 * NS_PER_S + 700 * NS_PER_MS;
constexpr int64_t LONGEST_NS = UINT32_MAX * NS_PER_MS;

INSTANTIATE_TEST_SUITE_P(
    Waits, BusyWaitScript,
    testing::Values(
        // Zero reads the clock once and is done.
        BusyCase{"Zero", S_10_7, 0, NS_PER_MS, 1},
        BusyCase{"WithinASecond", 10 * NS_PER_S + 200 * NS_PER_MS, 500, NS_PER_MS, 501},
        // 10.7 s + 0.5 s carries into 11.2 s; without the carry it ends at 11.0 s.
        BusyCase{"CarriesIntoTheSeconds", S_10_7, 500, NS_PER_MS, 501},
        BusyCase{"EndsOnAWholeSecond", 10 * NS_PER_S + 500 * NS_PER_MS, 500, NS_PER_MS, 501},
        // 1.5 s is one second and half a million microseconds: 0.9 s -> 2.4 s.
        BusyCase{"OneAndAHalfSeconds", 900 * NS_PER_MS, 1500, NS_PER_MS, 1501},
        // Readings at 10.7, 11.0 and 11.3 s: the end, 11.2 s, falls between two.
        BusyCase{"StepsOverTheEnd", S_10_7, 500, 300 * NS_PER_MS, 3},
        // 4294967.295 s, to the nanosecond: one step of exactly that length
        // reaches the end, one a nanosecond shorter does not.
        BusyCase{"LongestInOneStep", S_10_7, UINT32_MAX, LONGEST_NS, 2},
        BusyCase{"LongestJustShort", S_10_7, UINT32_MAX, LONGEST_NS - 1, 3}),
    [](const testing::TestParamInfo<BusyCase> &info) { return std::string(info.param.name); });

struct SleepCase {
  const char *name;
  uint32_t millis;
  std::vector<SleepAnswer> answers;
  std::vector<struct timespec> requests;  // expected, in order
};

void PrintTo(const SleepCase &c, std::ostream *out) { *out << c.name; }

class SleepScript : public ScriptedClock, public testing::WithParamInterface<SleepCase> {};

TEST_P(SleepScript, SleepsOnTheMonotonicClockForWhatIsLeft) {
  const SleepCase &c = GetParam();
  Script s;
  s.answers = c.answers;
  script = &s;
  sleep_milliseconds(c.millis);
  script = nullptr;

  ASSERT_EQ(s.sleeps.size(), c.requests.size());
  for (size_t i = 0; i < s.sleeps.size(); ++i) {
    SCOPED_TRACE("sleep call " + std::to_string(i));
    EXPECT_EQ(s.sleeps[i].clock, CLOCK_MONOTONIC);
    EXPECT_EQ(s.sleeps[i].flags, 0) << "a relative sleep";
    EXPECT_EQ(s.sleeps[i].request.tv_sec, c.requests[i].tv_sec);
    EXPECT_EQ(s.sleeps[i].request.tv_nsec, c.requests[i].tv_nsec);
  }
  EXPECT_EQ(s.monotonicReadings + s.otherClockReadings, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sleeps, SleepScript,
    testing::Values(
        SleepCase{"Zero", 0, {}, {{0, 0}}},
        SleepCase{"UnderASecond", 999, {}, {{0, 999000000}}},
        SleepCase{"OneAndAHalfSeconds", 1500, {}, {{1, 500000000}}},
        SleepCase{"Longest", UINT32_MAX, {}, {{4294967, 295000000}}},
        // Each interruption leaves the rest to sleep, and only the rest.
        SleepCase{"InterruptedTwice",
                  500,
                  {{EINTR, {0, 300000000}}, {EINTR, {0, 1000}}},
                  {{0, 500000000}, {0, 300000000}, {0, 1000}}},
        SleepCase{"InterruptedAcrossASecond",
                  2500,
                  {{EINTR, {1, 999999999}}},
                  {{2, 500000000}, {1, 999999999}}},
        // Any other error ends the wait early, silently.
        SleepCase{"OtherErrorEndsIt", 500, {{EINVAL, {0, 0}}}, {{0, 500000000}}}),
    [](const testing::TestParamInfo<SleepCase> &info) { return std::string(info.param.name); });

}  // namespace
