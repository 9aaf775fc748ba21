// The two waits on the machine's real monotonic clock.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>

#include "common_dht_read.h"
#include "real_calls.h"

namespace {

struct Wait {
  const char *name;
  void (*wait)(uint32_t millis);
};

void PrintTo(const Wait &wait, std::ostream *out) { *out << wait.name; }

const Wait BUSY{"Busy", busy_wait_milliseconds};
const Wait SLEEP{"Sleep", sleep_milliseconds};

class WaitLength : public testing::TestWithParam<std::tuple<Wait, uint32_t>> {};

// Only a lower bound: how much longer a wait takes depends on the machine.
TEST_P(WaitLength, LastsAtLeastItsLength) {
  const Wait wait = std::get<0>(GetParam());
  const uint32_t millis = std::get<1>(GetParam());
  const int64_t start = real::monotonic_ns();
  wait.wait(millis);
  EXPECT_GE(real::monotonic_ns() - start, static_cast<int64_t>(millis) * 1000000);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitLength,
                         testing::Combine(testing::Values(BUSY, SLEEP),
                                          testing::Values(0u, 1u, 20u, 1500u)),
                         [](const testing::TestParamInfo<WaitLength::ParamType> &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::to_string(std::get<1>(info.param)) + "ms";
                         });

std::atomic<int> g_signals_caught{0};

void count_signal(int) { g_signals_caught.fetch_add(1); }

struct SignalledSleep {
  int64_t elapsedNs;
  int signalsCaught;
};

// sleep_milliseconds(millis) on this thread while another thread sends it
// SIGUSR1 every `period` for as long as the sleep lasts. Without SA_RESTART
// every signal ends the sleep call early with EINTR.
SignalledSleep sleep_under_signals(uint32_t millis, std::chrono::microseconds period) {
  static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
  struct sigaction action = {};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous = {};
  EXPECT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  g_signals_caught = 0;

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> sleeping{false};
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    // The default slack of 50 us would set the pace of a storm.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!sleeping) {
      std::this_thread::yield();
    }
    while (true) {
      std::this_thread::sleep_for(period);
      if (done) {
        break;
      }
      pthread_kill(sleeper, SIGUSR1);
    }
  });

  sleeping = true;
  const int64_t start = real::monotonic_ns();
  sleep_milliseconds(millis);
  const int64_t elapsed = real::monotonic_ns() - start;
  const int caughtDuringSleep = g_signals_caught;
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  return {elapsed, caughtDuringSleep};
}

TEST(SleepMilliseconds, IsNotShortenedBySignals) {
  const SignalledSleep sleep = sleep_under_signals(500, std::chrono::milliseconds(20));
  EXPECT_GE(sleep.signalsCaught, 1) << "no signal reached the sleep, so it proves nothing";
  EXPECT_GE(sleep.elapsedNs, 500 * 1000000LL);
}

// Under a storm of signals the wait still ends at its deadline: not before,
// and not later than a bound that is generous for a loaded machine, an
// emulator or a sanitizer build, yet far below what a sleep that restarts
// from each interruption runs up here (for every signal, the time to handle
// it and to call again is added).
TEST(SleepMilliseconds, EndsAtItsDeadlineUnderASignalStorm) {
  constexpr int64_t LATE_BOUND_NS = 300 * 1000000LL;
  const SignalledSleep sleep = sleep_under_signals(500, std::chrono::microseconds(100));
  EXPECT_GE(sleep.signalsCaught, 20) << "too few signals reached the sleep to make a storm";
  EXPECT_GE(sleep.elapsedNs, 500 * 1000000LL);
  EXPECT_LT(sleep.elapsedNs, 500 * 1000000LL + LATE_BOUND_NS) << sleep.signalsCaught << " signals";
}

}  // namespace
