/*
 * Picks the values a simulated sensor sends and decides whether its type can send them. The type
 * selects a table of limits, step and default; each given value is held to that table, then the
 * effective pair, defaults filled in, is checked for the all-zero frame. An empty text means that
 * everything passed.
 */
#include "simulated_values.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "pi_dht_read.h"
#include "sensor_spec.h"

namespace dhtread {

namespace {

// Close enough to a multiple of the step for a decimal number read into a
// float (70.3 is 70.30000305).
constexpr double STEP_TOLERANCE = 1e-3;

std::string decimal(float value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

// Empty, or why a sensor of `type` cannot send `value` as `quantity`.
std::string unsendable_value(const SimulatedQuantity &quantity, int type, float value) {
  // Counts the value in steps: with one decimal, 70.3 becomes about 703.00003 and passes, while
  // 21.55 becomes about 215.5, half a step off, and is refused. A NaN fails the range comparisons
  // and is refused as well.
  const double steps = static_cast<double>(value) * std::pow(10.0, quantity.decimals);
  if (value >= quantity.lowest && value <= quantity.highest &&
      std::fabs(steps - std::round(steps)) < STEP_TOLERANCE) {
    return "";
  }
  char given[32];
  // Not rounded to the sensor's step, so that a refused 21.55 appears as 21.55.
  std::snprintf(given, sizeof given, "%g", static_cast<double>(value));
  return std::string(quantity.option) + " " + given + ": a simulated " + type_name(type) +
         " sends " + (quantity.decimals == 0 ? "whole numbers" : "tenths") + " from " +
         decimal(quantity.lowest, quantity.decimals) + " to " +
         decimal(quantity.highest, quantity.decimals) + " " + quantity.unit;
}

}  // namespace

const SimulatedQuantity &simulated_temperature(int type) {
  return dht_read_type(type) == DHT_TYPE_DHT11 ? DHT11_TEMPERATURE : DHT22_TEMPERATURE;
}

const SimulatedQuantity &simulated_humidity(int type) {
  return dht_read_type(type) == DHT_TYPE_DHT11 ? DHT11_HUMIDITY : DHT22_HUMIDITY;
}

float simulated_value(const SimulatedQuantity &quantity, const std::optional<float> &given) {
  return given.has_value() ? *given : quantity.fallback;
}

std::string unsendable(int type, const std::optional<float> &temperature,
                       const std::optional<float> &humidity) {
  // Temperature comes first, so it is the one reported when both values are unsendable.
  for (const auto &[quantity, given] : {std::make_pair(&simulated_temperature(type), temperature),
                                        std::make_pair(&simulated_humidity(type), humidity)}) {
    if (given.has_value()) {
      const std::string why = unsendable_value(*quantity, type, *given);
      if (!why.empty()) {
        return why;
      }
    }
  }
  // No default is zero, so only two given zeros meet this condition.
  if (simulated_value(simulated_temperature(type), temperature) == 0.0f &&
      simulated_value(simulated_humidity(type), humidity) == 0.0f) {
    return "--temperature 0 with --humidity 0: no sensor sends 0 %RH at 0 °C (its frame is all "
           "zeros, which the read takes for a disturbed transmission)";
  }
  return "";
}

}  // namespace dhtread
