// When dht-read --every reads: the grid of one sensor, the order and times
// of several read one after the other, and the attempts of a reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "logging.h"
#include "logging_schedule.h"
#include "pi_dht_read.h"

namespace {

constexpr int64_t SECOND = 1000000000;

// A reading every `interval` on a grid from 0, never less than the sensor's
// rest after the last one began.
TEST(DhtReadLogging, NextReadingKeepsToTheGridAndTheSensorsRest) {
  struct Case {
    const char *name;
    int64_t interval, minimum, lastStart, now, next;
  };
  const Case cases[] = {
      {"on time: the next grid time", 5 * SECOND, 2 * SECOND, 0, SECOND / 2, 5 * SECOND},
      {"a read that ends on a grid time waits for it", 5 * SECOND, 2 * SECOND, 0, 5 * SECOND,
       5 * SECOND},
      {"interval at the minimum", 2 * SECOND, 2 * SECOND, 4 * SECOND, 4 * SECOND + SECOND / 2,
       6 * SECOND},
      // Began 300 ms late: at the minimum interval the next waits out the rest.
      {"late start, interval at the minimum", 2 * SECOND, 2 * SECOND, 4 * SECOND + 3 * SECOND / 10,
       5 * SECOND, 6 * SECOND + 3 * SECOND / 10},
      {"late start, interval with room to spare", 5 * SECOND, 2 * SECOND, SECOND, 2 * SECOND,
       5 * SECOND},
      // Stopped for 12 s: the missed grid times are skipped, not made up.
      {"fell behind", 5 * SECOND, 2 * SECOND, 5 * SECOND, 17 * SECOND, 20 * SECOND},
      {"a day", 86400 * SECOND, 2 * SECOND, 0, SECOND, 86400 * SECOND},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dhtread::next_reading_ns(0, c.interval, c.minimum, c.lastStart, c.now), c.next)
        << c.name;
  }
}

// Several sensors on one grid: each round reads them in the order given, each
// as soon as its own rest allows; here every read takes 0.6 s.
TEST(DhtReadLogging, SeveralSensorsReadInTurnEachAfterItsOwnRest) {
  constexpr int64_t READ = 6 * SECOND / 10;
  struct Case {
    const char *name;
    int64_t interval;
    std::vector<int64_t> minimum;
    long count;
    std::vector<std::string> reads;  // "sensor@tenths of a second"
  };
  const Case cases[] = {
      {"two DHT22s every 5 s",
       5 * SECOND,
       {2 * SECOND, 2 * SECOND},
       2,
       {"0@0", "1@6", "0@50", "1@56"}},
      // The second sensor begins 0.6 s into each round and keeps its 2 s rest
      // from there: 2.6 s, not at the grid time 2 s.
      {"two DHT22s at their minimum",
       2 * SECOND,
       {2 * SECOND, 2 * SECOND},
       3,
       {"0@0", "1@6", "0@20", "1@26", "0@40", "1@46"}},
      {"a DHT11 and a DHT22 every 2 s",
       2 * SECOND,
       {SECOND, 2 * SECOND},
       2,
       {"0@0", "1@6", "0@20", "1@26"}},
      // Four reads take 2.4 s, longer than the interval: the grid times are
      // past, and each reading comes as soon as the one before it ends.
      {"a round longer than the interval",
       2 * SECOND,
       {2 * SECOND, 2 * SECOND, 2 * SECOND, 2 * SECOND},
       2,
       {"0@0", "1@6", "2@12", "3@18", "0@24", "1@30", "2@36", "3@42"}},
      {"one sensor", 3 * SECOND, {2 * SECOND}, 3, {"0@0", "0@30", "0@60"}},
  };
  for (const Case &c : cases) {
    dhtread::LoggingSchedule schedule(0, c.interval, c.minimum, c.count);
    std::vector<std::string> reads;
    int64_t now = 0;
    for (int next = schedule.next_sensor(); next >= 0 && reads.size() < 20;
         next = schedule.next_sensor()) {
      now = std::max(now, schedule.due_ns(next));
      reads.push_back(std::to_string(next) + "@" + std::to_string(now / (SECOND / 10)));
      schedule.read(next, now, now + READ);
      now += READ;
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// The outcomes a logging run hands its sinks.
class Outcomes : public dhtread::ReadingSink {
 public:
  bool take(const dhtread::ReadOutcome &outcome) override {
    taken.push_back(outcome);
    return true;
  }
  std::vector<dhtread::ReadOutcome> taken;
};

TEST(DhtReadLogging, AFailedAttemptIsTriedAgainWhereTheIntervalHasRoom) {
  // A DHT11 (a rest of 1 s) whose first answer of each reading fails its
  // checksum, the next succeeds.
  struct Case {
    const char *name;
    int64_t every;
    int retries;
    int attempts;  // of its one reading
    int status;
  };
  const Case cases[] = {
      {"room for one more attempt", 2 * SECOND, 2, 2, DHT_READ_OK},
      {"no room: the interval is the rest", SECOND, 2, 1, DHT_READ_CHECKSUM},
      {"room, but no retries asked for", 2 * SECOND, 0, 1, DHT_READ_CHECKSUM},
  };
  for (const Case &c : cases) {
    dhtread::Options options;
    options.sensors = {{11, 17}};
    options.everyNs = c.every;
    options.count = 1;
    options.retries = c.retries;
    int reads = 0;
    const dhtread::ReadFunction read = [&reads](int, int, float *humidity, float *temperature) {
      *humidity = 40.0f;
      *temperature = 20.0f;
      return reads++ % 2 == 0 ? DHT_READ_CHECKSUM : DHT_READ_OK;
    };
    Outcomes outcomes;
    dhtread::run_logging(options, read, {&outcomes});
    ASSERT_EQ(outcomes.taken.size(), 1u) << c.name;
    EXPECT_EQ(outcomes.taken[0].attempts, c.attempts) << c.name;
    EXPECT_EQ(outcomes.taken[0].status, c.status) << c.name;
    EXPECT_EQ(reads, c.attempts) << c.name;
  }
}

}  // namespace
