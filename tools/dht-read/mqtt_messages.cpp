/*
 * Makes the MQTT topics and JSON payloads as plain strings, with no connection of its own;
 * mqtt_publisher.cpp sends them. The discovery messages take their topics from the same
 * state_topic() and availability_topic() that the publisher sends to, so a change there reaches
 * both sides. A prefix has to pass topic_prefix_problem() first, since the topic functions join it
 * in unchecked.
 */
#include "mqtt_messages.h"

#include "report.h"

namespace dhtread {
namespace {

// Home Assistant's ids and its discovery topics' node and object levels
// take letters, digits, '_' and '-' only.
std::string id_part(const std::string &text) {
  std::string id;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    // Works byte by byte: a dot becomes one '_', while a letter of two bytes in UTF-8, such as é,
    // becomes two.
    id += plain ? c : '_';
  }
  return id;
}

struct Quantity {
  const char *key;          // in the state's JSON record and in the ids
  const char *name;         // the entity's, after the device's
  const char *deviceClass;  // Home Assistant's
  const char *unit;
};

// Each row gives one discovery message per sensor. Its key must be a field of the JSON record, as
// the value template reads it from value_json.
constexpr Quantity QUANTITIES[] = {
    {"temperature", "Temperature", "temperature", "°C"},
    {"humidity", "Humidity", "humidity", "%"},
};

}  // namespace

std::string default_topic_prefix(const std::string &hostname) {
  std::string host = hostname.empty() ? "localhost" : hostname;
  // A '/' in the name would open another topic level: a/b gives pi_dht/a_b.
  for (char &c : host) {
    if (c == '/' || c == '+' || c == '#') {
      c = '_';
    }
  }
  return "pi_dht/" + host;
}

std::string topic_prefix_problem(const std::string &prefix) {
  if (prefix.empty()) {
    return "the topic prefix is empty";
  }
  // front() and back() need a string that is not empty, so the check above has to come first.
  if (prefix.front() == '/' || prefix.back() == '/') {
    return "the topic prefix must not start or end with '/'";
  }
  if (prefix.find_first_of("+#") != std::string::npos) {
    return "the topic prefix must not hold the wildcards '+' or '#'";
  }
  // The publisher passes topics as C strings, which would end at the NUL.
  if (prefix.find('\0') != std::string::npos) {
    return "the topic prefix must not hold a NUL";
  }
  return "";
}

std::string mqtt_sensor_name(const SensorSpec &sensor) {
  return "gpio" + std::to_string(sensor.pin);
}

std::string state_topic(const std::string &prefix, const SensorSpec &sensor) {
  return prefix + "/" + mqtt_sensor_name(sensor) + "/state";
}

std::string availability_topic(const std::string &prefix) { return prefix + "/availability"; }

std::vector<MqttMessage> discovery_messages(const MqttNames &names, const SensorSpec &sensor) {
  const std::string host = id_part(names.hostname.empty() ? "localhost" : names.hostname);
  const std::string node = "pi_dht_" + host;
  const std::string sensorId = node + "_" + mqtt_sensor_name(sensor);
  const std::string model = type_name(sensor.type);
  // Both messages carry this same object, and its identifier ties the two entities to one device.
  const std::string device =
      "{\"identifiers\":[" + json_string(sensorId) + "],\"name\":" +
      json_string(names.hostname + " " + model + " GPIO " + std::to_string(sensor.pin)) +
      ",\"model\":" + json_string(model) +
      ",\"manufacturer\":\"Aosong\",\"sw_version\":" + json_string("pi_dht " + names.version) + "}";

  std::vector<MqttMessage> messages;
  for (const Quantity &quantity : QUANTITIES) {
    const std::string object = mqtt_sensor_name(sensor) + "_" + quantity.key;
    // A failed reading carries no values: its state is None, which Home
    // Assistant shows as unknown rather than as a number.
    const std::string valueTemplate =
        std::string("{{ value_json.") + quantity.key + " if value_json.status == 0 else None }}";
    MqttMessage message;
    // For the host green.house and the temperature on pin 4 this is
    // homeassistant/sensor/pi_dht_green_house/gpio4_temperature/config.
    message.topic =
        std::string(HOME_ASSISTANT_PREFIX) + "/sensor/" + node + "/" + object + "/config";
    message.payload = "{\"name\":" + json_string(quantity.name) +
                      ",\"unique_id\":" + json_string(sensorId + "_" + quantity.key) +
                      ",\"object_id\":" + json_string(host + "_" + object) +
                      ",\"state_topic\":" + json_string(state_topic(names.prefix, sensor)) +
                      ",\"value_template\":" + json_string(valueTemplate) +
                      ",\"device_class\":" + json_string(quantity.deviceClass) +
                      ",\"unit_of_measurement\":" + json_string(quantity.unit) +
                      ",\"state_class\":\"measurement\",\"suggested_display_precision\":1,\"qos\":1"
                      ",\"availability_topic\":" +
                      json_string(availability_topic(names.prefix)) +
                      ",\"payload_available\":" + json_string(MQTT_ONLINE) +
                      ",\"payload_not_available\":" + json_string(MQTT_OFFLINE) +
                      ",\"device\":" + device + "}";
    // The broker keeps the message, so a Home Assistant that subscribes later still finds the
    // sensor.
    message.retain = true;
    messages.push_back(message);
  }
  return messages;
}

}  // namespace dhtread
