/*
 * Puts sensor types and pins into words for messages. A type without a name of its own is still
 * shown by number, as "type 7".
 */
#include "sensor_spec.h"

namespace dhtread {

std::string type_name(int type) {
  switch (type) {
    case DHT_TYPE_DHT11:
      return "DHT11";
    case DHT_TYPE_DHT22:
      return "DHT22";
    case DHT_TYPE_AM2302:
      return "AM2302";
    default:
      return "type " + std::to_string(type);
  }
}

std::string sensor_name(const SensorSpec &sensor) {
  return "the " + type_name(sensor.type) + " on GPIO " + std::to_string(sensor.pin);
}

}  // namespace dhtread
