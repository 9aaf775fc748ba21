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
inline constexpr SimulatedQuantity DHT11_TEMPERATURE = {"--temperature", "°C", 0, 60, 0, 22};
inline constexpr SimulatedQuantity DHT11_HUMIDITY = {"--humidity", "%RH", 0, 100, 0, 48};
inline constexpr SimulatedQuantity DHT22_TEMPERATURE = {"--temperature", "°C", -40, 80, 1, 21.5f};
inline constexpr SimulatedQuantity DHT22_HUMIDITY = {"--humidity", "%RH", 0, 100, 1, 48};

// From the lowest to the highest value of a quantity over every type: what
// the command line takes before it knows the sensors' types (unsendable then
// holds each sensor to its own).
struct SimulatedRange {
  float lowest;
  float highest;
};

constexpr SimulatedRange widest_range(const SimulatedQuantity &a, const SimulatedQuantity &b) {
  return {a.lowest < b.lowest ? a.lowest : b.lowest, a.highest > b.highest ? a.highest : b.highest};
}

inline constexpr SimulatedRange SIMULATED_TEMPERATURES =
    widest_range(DHT11_TEMPERATURE, DHT22_TEMPERATURE);
inline constexpr SimulatedRange SIMULATED_HUMIDITIES = widest_range(DHT11_HUMIDITY, DHT22_HUMIDITY);

const SimulatedQuantity &simulated_temperature(int type);
const SimulatedQuantity &simulated_humidity(int type);

// `given`, or the quantity's own default.
float simulated_value(const SimulatedQuantity &quantity, const std::optional<float> &given);

// Empty if a simulated sensor of `type` can send these values (given, or
// its defaults); otherwise why not, with the range. A value it cannot send
// would read as another, or as a disturbed transmission; so would 0 %RH at
// 0 °C, the all-zero frame.
std::string unsendable(int type, const std::optional<float> &temperature,
                       const std::optional<float> &humidity);

}  // namespace dhtread

#endif
