// The simulated board behind `dht-read --simulate`.
#ifndef DHT_READ_SIMULATED_SENSOR_H
#define DHT_READ_SIMULATED_SENSOR_H

#include <string>

namespace dhtread {

// Points the library at the simulated register block, with a simulated sensor
// of `type` (11 or 22) on `pin` that measures the given values. The read then
// runs the library's code unchanged, on the real clock, and touches no device.
// Empty, or what could not be set up.
std::string attach_simulated_sensor(int type, int pin, float temperature, float humidity);

}  // namespace dhtread

#endif
