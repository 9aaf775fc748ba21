// One sensor of a dht-read run: its type and the GPIO line it is wired to.
#ifndef DHT_READ_SENSOR_SPEC_H
#define DHT_READ_SENSOR_SPEC_H

#include <cstdint>
#include <string>

#include "pi_dht_read.h"

namespace dhtread {

struct SensorSpec {
  int type = DHT_TYPE_DHT22;  // as given: 11, 22 or 2302
  int pin = 4;                // Broadcom GPIO number
};

// The shortest time between two readings that the sensor allows: it needs
// a rest between measurements or answers with the previous one, or not at
// all. The library's figures (common_dht_read.h): 1 s for the DHT11, 2 s for
// the DHT22 and AM2302.
constexpr unsigned minimum_interval_seconds(int type) {
  return (type == DHT_TYPE_DHT11 ? DHT11_MINIMUM_INTERVAL_MS : DHT22_MINIMUM_INTERVAL_MS) / 1000;
}
static_assert(DHT11_MINIMUM_INTERVAL_MS % 1000 == 0 && DHT22_MINIMUM_INTERVAL_MS % 1000 == 0,
              "the help and the messages state the intervals in whole seconds");

constexpr int64_t NS_PER_S = 1000000000;

constexpr int64_t minimum_interval_ns(int type) {
  return static_cast<int64_t>(minimum_interval_seconds(type)) * NS_PER_S;
}

// "DHT11", "DHT22", "AM2302".
std::string type_name(int type);

// "the DHT22 on GPIO 4", for messages.
std::string sensor_name(const SensorSpec &sensor);

}  // namespace dhtread

#endif
