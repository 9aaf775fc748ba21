// One reading of one sensor as dht-read reports it, in every mode.
#ifndef DHT_READ_READING_H
#define DHT_READ_READING_H

#include "read_attempts.h"
#include "report.h"
#include "sensor_spec.h"

namespace dhtread {

struct ReadingPlan {
  ReadFunction read;
  PauseFunction pause;
  int maxAttempts = 1;
  bool simulated = false;
  bool stamped = false;  // the reading carries the time it began
};

// Reads `sensor` as `plan` says: its attempts, the board it went through.
ReadOutcome take_reading(const SensorSpec &sensor, const ReadingPlan &plan);

}  // namespace dhtread

#endif
