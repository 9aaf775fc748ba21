// A sensor's health over a run, as its diagnostic entity shows it: how many
// readings succeeded, and the last error, so that a flaky wire is seen.
#ifndef DHT_READ_MQTT_HEALTH_H
#define DHT_READ_MQTT_HEALTH_H

#include <string>

#include "report.h"

namespace dhtread {

class SensorHealth {
 public:
  void note(const ReadOutcome &outcome);

  // The health topic's JSON: {"readings":N,"successful":S,
  // "success_percent":P,"attempts":A,"last_error":TEXT or null,
  // "last_error_time":T or null,"last_success_time":T or null}.
  std::string payload() const;

 private:
  long readings_ = 0;
  long successes_ = 0;
  long attempts_ = 0;
  std::string lastError_;
  std::string lastErrorTime_;
  std::string lastSuccessTime_;
};

}  // namespace dhtread

#endif
