// The two waits on the machine's real monotonic clock.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>

#include "common_dht_read.h"

namespace {

int64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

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
  const int64_t start = monotonic_ns();
  wait.wait(millis);
  EXPECT_GE(monotonic_ns() - start, static_cast<int64_t>(millis) * 1000000);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitLength,
                         testing::Combine(testing::Values(BUSY, SLEEP),
                                          testing::Values(0u, 1u, 20u, 1500u)),
                         [](const testing::TestParamInfo<WaitLength::ParamType> &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::to_string(std::get<1>(info.param)) + "ms";
                         });

std::atomic<int> signalsCaught{0};

void count_signal(int) { signalsCaught.fetch_add(1); }

// Without SA_RESTART every signal ends the sleep call early with EINTR; the
// wait must sleep on for what is left.
TEST(SleepMilliseconds, IsNotShortenedBySignals) {
  static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
  struct sigaction action = {};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  signalsCaught = 0;

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> sleeping{false};
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!sleeping) {
      std::this_thread::yield();
    }
    // Signals keep coming every 20 ms for as long as the sleep lasts.
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done) {
        break;
      }
      pthread_kill(sleeper, SIGUSR1);
    }
  });

  sleeping = true;
  const int64_t start = monotonic_ns();
  sleep_milliseconds(500);
  const int64_t elapsed = monotonic_ns() - start;
  const int caughtDuringSleep = signalsCaught;
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GE(caughtDuringSleep, 1) << "no signal reached the sleep, so it proves nothing";
  EXPECT_GE(elapsed, 500 * 1000000LL);
}

}  // namespace
