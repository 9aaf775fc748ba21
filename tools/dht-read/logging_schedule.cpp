/*
 * Works out when each sensor is read next: the caller asks next_sensor(), waits until due_ns() and
 * reports the reading with read(), which counts it and sets that sensor's next due time.
 */
#include "logging_schedule.h"

#include <algorithm>

namespace dhtread {

int64_t next_reading_ns(int64_t firstNs, int64_t intervalNs, int64_t minimumNs, int64_t lastStartNs,
                        int64_t nowNs) {
  int64_t grid = firstNs;
  if (nowNs > firstNs) {
    // Rounds the time passed up to whole intervals: with an interval of 10, 21 passed gives 30 /
    // 10 * 10 = 30, and exactly 20 stays 20.
    grid += (nowNs - firstNs + intervalNs - 1) / intervalNs * intervalNs;
  }
  return std::max(grid, lastStartNs + minimumNs);
}

LoggingSchedule::LoggingSchedule(int64_t firstNs, int64_t intervalNs,
                                 const std::vector<int64_t> &minimumNs, long count)
    : firstNs_(firstNs), intervalNs_(intervalNs), count_(count) {
  for (const int64_t minimum : minimumNs) {
    sensors_.push_back({minimum, firstNs, 0});
  }
}

int LoggingSchedule::next_sensor() const {
  int next = -1;
  for (int i = 0; i < static_cast<int>(sensors_.size()); ++i) {
    const Sensor &sensor = sensors_[static_cast<size_t>(i)];
    if (count_ != 0 && sensor.readings >= count_) {
      continue;
    }
    // Strictly fewer, so a tie goes to the sensor given first.
    if (next < 0 || sensor.readings < sensors_[static_cast<size_t>(next)].readings) {
      next = i;
    }
  }
  return next;
}

int64_t LoggingSchedule::due_ns(int sensor) const {
  return sensors_[static_cast<size_t>(sensor)].dueNs;
}

void LoggingSchedule::read(int sensor, int64_t startNs, int64_t nowNs) {
  Sensor &s = sensors_[static_cast<size_t>(sensor)];
  ++s.readings;
  s.dueNs = next_reading_ns(firstNs_, intervalNs_, s.minimumNs, startNs, nowNs);
}

}  // namespace dhtread
