// What a simulated sensor of each type measures: the values it can send,
// and what it sends unless told.
#ifndef DHT_READ_SIMULATED_VALUES_H
#define DHT_READ_SIMULATED_VALUES_H

#include <optional>
#include <string>

namespace dhtread {

// One quantity of one sensor type.
struct SimulatedQuantity {
  const char *option;  // "--temperature"
  const char *unit;    // "°C"
  float lowest;
  float highest;
  int decimals;    // 0: whole numbers (the DHT11's bytes), 1: tenths (the DHT22's)
  float fallback;  // without the option
};

// The DHT11 sends whole units, 0 to 255 in a byte, of which the read takes
// temperatures up to 60 °C (the newer parts' range) and humidity up to 100 %;
// the DHT22 and AM2302 send tenths, -40 to 80 °C and 0 to 100 %.
const SimulatedQuantity &simulated_temperature(int type);
const SimulatedQuantity &simulated_humidity(int type);

// `given`, or the quantity's own default.
float simulated_value(const SimulatedQuantity &quantity, const std::optional<float> &given);

// Empty if a sensor of `type` can send `value` as `quantity`; otherwise
// why not, with the range.
std::string unsendable(const SimulatedQuantity &quantity, int type, float value);

// Empty, or why no sensor sends these two together: 0 %RH at 0 °C is the
// all-zero frame, which the read takes for a disturbed transmission.
std::string unsendable_pair(float temperature, float humidity);

}  // namespace dhtread

#endif
