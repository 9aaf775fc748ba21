// One read of several sensors: each in turn with its own attempts, a record
// of each for every sink, and the exit status of them all.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "pi_dht_read.h"
#include "reading_sink.h"
#include "single_read.h"

namespace {

// Records what it is given, as "type:pin status attempts"; can refuse to go
// on after a number of records, as lost standard output does.
class RecordingSink : public dhtread::ReadingSink {
 public:
  explicit RecordingSink(size_t takes = SIZE_MAX) : takes_(takes) {}
  bool begin(const std::vector<dhtread::SensorSpec> &sensors) override {
    log.push_back("begin " + std::to_string(sensors.size()));
    return true;
  }
  bool take(const dhtread::ReadOutcome &outcome) override {
    log.push_back(std::to_string(outcome.type) + ":" + std::to_string(outcome.pin) + " " +
                  std::to_string(outcome.status) + " " + std::to_string(outcome.attempts));
    return log.size() - 1 < takes_;
  }
  void end() override { log.push_back("end"); }
  std::vector<std::string> log;

 private:
  size_t takes_;
};

dhtread::Options two_sensors() {
  dhtread::Options options;
  options.sensors = {{22, 4}, {11, 17}};
  options.simulate = true;  // no board to describe
  return options;
}

// A read that fails on the pins given, and records every read.
struct Reads {
  std::vector<int> failingPins;
  std::vector<std::string> log;
  dhtread::ReadFunction read() {
    return [this](int type, int pin, float *, float *) {
      log.push_back(std::to_string(type) + ":" + std::to_string(pin));
      for (const int failing : failingPins) {
        if (pin == failing) {
          return DHT_READ_TIMEOUT;
        }
      }
      return DHT_READ_OK;
    };
  }
};

const dhtread::PauseFunction NO_PAUSE = [](int64_t) {};

TEST(DhtReadSingleRead, EachSensorInTurnARecordEachForEverySink) {
  Reads reads{{}, {}};
  RecordingSink first;
  RecordingSink second;
  EXPECT_EQ(dhtread::run_single(two_sensors(), reads.read(), NO_PAUSE, {&first, &second}),
            dhtread::EXIT_READ_OK);
  EXPECT_EQ(reads.log, (std::vector<std::string>{"22:4", "11:17"}));
  const std::vector<std::string> expected = {"begin 2", "22:4 0 1", "11:17 0 1", "end"};
  EXPECT_EQ(first.log, expected);
  EXPECT_EQ(second.log, expected);
}

TEST(DhtReadSingleRead, OneSensorThatFailsFailsTheRunWithItsOwnAttempts) {
  Reads reads{{4}, {}};
  RecordingSink sink;
  EXPECT_EQ(dhtread::run_single(two_sensors(), reads.read(), NO_PAUSE, {&sink}),
            dhtread::EXIT_READ_FAILED);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 2", "22:4 -1 3", "11:17 0 1", "end"}));
}

TEST(DhtReadSingleRead, ASinkThatCannotGoOnEndsTheReads) {
  Reads reads{{}, {}};
  RecordingSink sink(1);
  dhtread::run_single(two_sensors(), reads.read(), NO_PAUSE, {&sink});
  EXPECT_EQ(reads.log, (std::vector<std::string>{"22:4"}));
  EXPECT_EQ(sink.log, (std::vector<std::string>{"begin 2", "22:4 0 1", "end"}));
}

}  // namespace
