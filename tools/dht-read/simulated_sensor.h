// The simulated board behind `dht-read --simulate`.
#ifndef DHT_READ_SIMULATED_SENSOR_H
#define DHT_READ_SIMULATED_SENSOR_H

#include <optional>
#include <string>
#include <vector>

#include "sensor_spec.h"

namespace dhtread {

// Points the library at the simulated register block, with a simulated
// sensor of each type on each pin of `sensors`, all measuring the given
// values (without one, their type's default). The reads then run the
// library's code unchanged, on the real clock, and touch no device. Empty,
// or what could not be set up.
std::string attach_simulated_sensors(const std::vector<SensorSpec> &sensors,
                                     const std::optional<float> &temperature,
                                     const std::optional<float> &humidity);

}  // namespace dhtread

#endif
