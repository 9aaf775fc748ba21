// When the readings of `dht-read --every` begin.
#ifndef DHT_READ_LOGGING_SCHEDULE_H
#define DHT_READ_LOGGING_SCHEDULE_H

#include <cstdint>
#include <vector>

namespace dhtread {

// The start of the next reading, in nanoseconds of the monotonic clock.
// Readings keep to a grid, one every `intervalNs` from `firstNs`: the next is
// at the first grid time that is not in the past (`nowNs`), but never less
// than `minimumNs` (the sensor's rest) after the last reading began
// (`lastStartNs`): a reading that began late delays the next one by as much
// as it must, and no more. A run that fell behind (a stopped process, a slow
// wake-up) skips the grid times it missed rather than catching up in a burst.
int64_t next_reading_ns(int64_t firstNs, int64_t intervalNs, int64_t minimumNs, int64_t lastStartNs,
                        int64_t nowNs);

// The order of the readings of several sensors: rounds on one grid, each
// round the sensors one after the other in the order given, each sensor's
// reading due as next_reading_ns says for its own rest.
class LoggingSchedule {
 public:
  // `minimumNs`: each sensor's rest, in the order the sensors were given.
  // `count`: readings of each sensor, 0 for no end.
  LoggingSchedule(int64_t firstNs, int64_t intervalNs, const std::vector<int64_t> &minimumNs,
                  long count);

  // The sensor to read next: the first given of those with the fewest
  // readings; -1 once every sensor has had its count.
  int next_sensor() const;
  // When `sensor` is due.
  int64_t due_ns(int sensor) const;
  // `sensor` was read from `startNs`; it is now `nowNs`.
  void read(int sensor, int64_t startNs, int64_t nowNs);

 private:
  struct Sensor {
    int64_t minimumNs;
    int64_t dueNs;
    long readings;
  };
  int64_t firstNs_;
  int64_t intervalNs_;
  long count_;
  std::vector<Sensor> sensors_;
};

}  // namespace dhtread

#endif
