// The attempts of one reading: which statuses are tried again, how often,
// with which pause between them, and what the reading keeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pi_dht_read.h"
#include "read_attempts.h"

namespace {

constexpr int64_t SECOND = 1000000000;
constexpr int OK = DHT_READ_OK;
constexpr int TIMEOUT = DHT_READ_TIMEOUT;
constexpr int CHECKSUM = DHT_READ_CHECKSUM;
constexpr int BAD_ARGUMENT = DHT_READ_BAD_ARGUMENT;
constexpr int NO_GPIO = DHT_READ_NO_GPIO;
constexpr int BUSY = DHT_READ_BUSY;

// A read that answers the given statuses in turn (a value only with OK), and
// records every read and every pause in the order they came.
struct Script {
  std::vector<int> statuses;
  std::vector<std::string> log;
  size_t next = 0;

  dhtread::ReadFunction read() {
    return [this](int type, int pin, float *humidity, float *temperature) {
      log.push_back("read " + std::to_string(type) + ":" + std::to_string(pin));
      const int status = statuses.at(next++);
      if (status == OK) {
        *humidity = 40.0f + static_cast<float>(next);
        *temperature = 20.0f + static_cast<float>(next);
      }
      return status;
    };
  }
  dhtread::PauseFunction pause() {
    return [this](int64_t ns) { log.push_back("pause " + std::to_string(ns / (SECOND / 10))); };
  }
};

TEST(DhtReadAttempts, RetriesWhatADisturbanceCausesWithTheSensorsRestBetween) {
  struct Case {
    const char *name;
    int type;
    int maxAttempts;
    std::vector<int> statuses;
    std::vector<std::string> log;  // pauses in tenths of a second
    int status;
  };
  const Case cases[] = {
      {"read at once", 22, 3, {OK}, {"read 22:4"}, OK},
      {"a timeout, then read", 22, 3, {TIMEOUT, OK}, {"read 22:4", "pause 20", "read 22:4"}, OK},
      {"a checksum failure is tried again",
       22,
       3,
       {CHECKSUM, OK},
       {"read 22:4", "pause 20", "read 22:4"},
       OK},
      {"every attempt fails: no pause after the last",
       22,
       3,
       {TIMEOUT, CHECKSUM, TIMEOUT},
       {"read 22:4", "pause 20", "read 22:4", "pause 20", "read 22:4"},
       TIMEOUT},
      {"no retries", 22, 1, {CHECKSUM}, {"read 22:4"}, CHECKSUM},
      {"the DHT11 rests 1 s", 11, 2, {TIMEOUT, OK}, {"read 11:4", "pause 10", "read 11:4"}, OK},
      {"an AM2302 is read as a DHT22, with its rest",
       2302,
       2,
       {TIMEOUT, OK},
       {"read 22:4", "pause 20", "read 22:4"},
       OK},
      {"no GPIO access is not tried again", 22, 3, {NO_GPIO}, {"read 22:4"}, NO_GPIO},
      {"a refused call is not tried again", 22, 3, {BAD_ARGUMENT}, {"read 22:4"}, BAD_ARGUMENT},
      // The read has waited for the board's lock already.
      {"a board held by another reader is not tried again", 22, 3, {BUSY}, {"read 22:4"}, BUSY},
      {"a refusal after a timeout ends the attempts",
       22,
       3,
       {TIMEOUT, NO_GPIO},
       {"read 22:4", "pause 20", "read 22:4"},
       NO_GPIO},
  };
  for (const Case &c : cases) {
    Script script{c.statuses, {}};
    const dhtread::AttemptsResult result =
        dhtread::read_attempts({c.type, 4}, c.maxAttempts, script.read(), script.pause());
    EXPECT_EQ(script.log, c.log) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.attempts, static_cast<int>(c.statuses.size())) << c.name;
  }
}

TEST(DhtReadAttempts, KeepsTheValuesOfTheSuccessfulAttemptAndNoneOfAFailure) {
  Script read{{TIMEOUT, OK}, {}};
  const dhtread::AttemptsResult ok = dhtread::read_attempts({22, 17}, 3, read.read(), read.pause());
  EXPECT_EQ(ok.temperature, 22.0f);
  EXPECT_EQ(ok.humidity, 42.0f);
  EXPECT_EQ(read.log.front(), "read 22:17");

  // A read that fails after writing its outputs (the library zeroes them,
  // another read need not) leaves no value behind.
  const dhtread::ReadFunction dirty = [](int, int, float *humidity, float *temperature) {
    *humidity = 50.0f;
    *temperature = 25.0f;
    return TIMEOUT;
  };
  const dhtread::AttemptsResult failed = dhtread::read_attempts({22, 4}, 1, dirty, [](int64_t) {});
  EXPECT_EQ(failed.temperature, 0.0f);
  EXPECT_EQ(failed.humidity, 0.0f);
}

}  // namespace
