/*
 * Builds topics and JSON payloads as plain values and sends nothing. State, health and
 * availability topics hang from the run's prefix, the discovery topics from the discovery prefix
 * and node. One table of quantities drives both discovery and removal, so an entity is removed on
 * the very topic that made it. connection_messages() joins the two around the availability
 * message. Changing a key, the node or a topic's shape leaves the retained messages of earlier
 * runs under their old topics.
 */
#include "mqtt_messages.h"

#include "pi_dht_read.h"
#include "report.h"

namespace dhtread {
namespace {

struct Quantity {
  const char *key;          // in the ids, and the state's JSON record
  const char *name;         // the entity's, after the device's
  const char *deviceClass;  // Home Assistant's; null: none
  const char *unit;
  bool diagnostic;  // read from the health topic, not the state
};

// Order matters: removal_messages() takes the first LEGACY_QUANTITIES rows for the older entities,
// so temperature and humidity stay in front and new rows go after them.
constexpr Quantity QUANTITIES[] = {
    {"temperature", "Temperature", "temperature", "°C", false},
    {"humidity", "Humidity", "humidity", "%", false},
    {"read_success", "Read success", nullptr, "%", true},
};

// The entities that dht-read before 1.1 made: the host in place of the
// machine and instance, no read success.
constexpr size_t LEGACY_QUANTITIES = 2;

// Home Assistant's entity ids: lower-case letters, digits and '_'.
std::string entity_slug(const std::string &text) {
  std::string slug;
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if (slug.empty() || slug.back() != '_') {
      // A run of other characters shrinks to one '_': "My-Pi..4" gives "my_pi_4".
      slug += '_';
    }
  }
  return slug;
}

// For example "homeassistant/sensor/pi_dht_1f2e3d4c5b6a_home/gpio4_humidity/config". Discovery and
// removal both come through here, since an empty message clears only the exact topic it is sent
// to.
std::string config_topic(const std::string &discoveryPrefix, const std::string &node, int pin,
                         const char *key) {
  return discoveryPrefix + "/sensor/" + node + "/gpio" + std::to_string(pin) + "_" + key +
         "/config";
}

std::string legacy_node(const MqttNames &names) {
  return "pi_dht_" + id_part(names.hostname.empty() ? "localhost" : names.hostname);
}

}  // namespace

std::string id_part(const std::string &text) {
  std::string id;
  for (const char c : text) {
    // Tested byte by byte against ASCII, whatever the locale: a two-byte UTF-8 letter becomes
    // "__", as runs are not shortened here.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    id += plain ? c : '_';
  }
  return id;
}

std::string default_topic_prefix(const std::string &machine, const std::string &instance) {
  return "pi_dht/" + machine + "/" + instance;
}

std::string topic_prefix_problem(const std::string &prefix) {
  // Must come first: front() and back() below are undefined on an empty string.
  if (prefix.empty()) {
    return "the topic prefix is empty";
  }
  if (prefix.front() == '/' || prefix.back() == '/') {
    return "the topic prefix must not start or end with '/'";
  }
  // MQTT allows wildcards in subscriptions only, not in the topic of a published message.
  if (prefix.find_first_of("+#") != std::string::npos) {
    return "the topic prefix must not hold the wildcards '+' or '#'";
  }
  if (prefix.find('\0') != std::string::npos) {
    return "the topic prefix must not hold a NUL";
  }
  return "";
}

long expire_after_seconds(int64_t intervalNs) {
  // Without an interval there is nothing to expire by: 0 makes discovery_messages() leave
  // expire_after out.
  if (intervalNs <= 0) {
    return 0;
  }
  // Adding one less than a second before the integer division rounds up: an interval of 2.5 s
  // gives 7.5 s, so 8; one of 2 s gives exactly 6.
  return static_cast<long>((EXPIRE_AFTER_INTERVALS * intervalNs + NS_PER_S - 1) / NS_PER_S);
}

std::string mqtt_sensor_name(const SensorSpec &sensor) {
  return "gpio" + std::to_string(sensor.pin);
}

std::string state_topic(const std::string &prefix, const SensorSpec &sensor) {
  return prefix + "/" + mqtt_sensor_name(sensor) + "/state";
}

std::string health_topic(const std::string &prefix, const SensorSpec &sensor) {
  return prefix + "/" + mqtt_sensor_name(sensor) + "/health";
}

std::string availability_topic(const std::string &prefix) { return prefix + "/availability"; }

std::string home_assistant_status_topic(const MqttNames &names) {
  return names.discoveryPrefix + "/status";
}

std::vector<MqttMessage> discovery_messages(const MqttNames &names, const SensorSpec &sensor) {
  // Holds the node, so the same pin on another machine or instance is another device. Each
  // entity's unique_id is this plus the quantity's key.
  const std::string sensorId = names.node + "_" + mqtt_sensor_name(sensor);
  const std::string model = type_name(sensor.type);
  // The same object goes into each of the sensor's messages; its identifier is what makes Home
  // Assistant group the entities under one device.
  const std::string device =
      "{\"identifiers\":[" + json_string(sensorId) + "],\"name\":" +
      json_string(names.hostname + " " + model + " GPIO " + std::to_string(sensor.pin)) +
      ",\"model\":" + json_string(model) +
      ",\"manufacturer\":\"Aosong\",\"sw_version\":" + json_string(names.version) + "}";
  const std::string origin =
      "{\"name\":\"pi_dht\",\"sw_version\":" + json_string(names.version) + "}";

  std::vector<MqttMessage> messages;
  for (const Quantity &quantity : QUANTITIES) {
    // The entity id as dht-read before 1.1 had Home Assistant make it (from
    // the host and the pin): dashboards and history go on after an upgrade.
    const std::string entity =
        entity_slug(names.hostname + "_" + mqtt_sensor_name(sensor) + "_" + quantity.key);
    // A failed reading carries no values: its state is None, which Home
    // Assistant shows as unknown rather than as a number.
    const std::string valueTemplate = quantity.diagnostic
                                          ? "{{ value_json.success_percent }}"
                                          : std::string("{{ value_json.") + quantity.key +
                                                " if value_json.status == 0 else None }}";
    // Must match the template above: success_percent is in the health record only, the measured
    // values in the state record.
    const std::string source = quantity.diagnostic ? health_topic(names.prefix, sensor)
                                                   : state_topic(names.prefix, sensor);
    std::string payload = "{\"name\":" + json_string(quantity.name) +
                          ",\"unique_id\":" + json_string(sensorId + "_" + quantity.key) +
                          ",\"default_entity_id\":" + json_string("sensor." + entity);
    if (names.objectId) {
      payload += ",\"object_id\":" + json_string(entity);
    }
    payload += ",\"state_topic\":" + json_string(source) +
               ",\"value_template\":" + json_string(valueTemplate);
    // Read success has no device class, so the key is left out.
    if (quantity.deviceClass != nullptr) {
      payload += ",\"device_class\":" + json_string(quantity.deviceClass);
    }
    payload += ",\"unit_of_measurement\":" + json_string(quantity.unit) +
               ",\"state_class\":\"measurement\",\"suggested_display_precision\":" +
               (quantity.diagnostic ? "0" : "1");
    // The whole health record also becomes the entity's attributes, so the counts and the last
    // error show beside the percentage.
    if (quantity.diagnostic) {
      payload +=
          ",\"entity_category\":\"diagnostic\",\"json_attributes_topic\":" + json_string(source);
    }
    if (names.expireAfterS > 0) {
      payload += ",\"expire_after\":" + std::to_string(names.expireAfterS);
    }
    payload +=
        ",\"qos\":1,\"availability_topic\":" + json_string(availability_topic(names.prefix)) +
        ",\"payload_available\":" + json_string(MQTT_ONLINE) +
        ",\"payload_not_available\":" + json_string(MQTT_OFFLINE) + ",\"device\":" + device +
        ",\"origin\":" + origin + "}";
    // Retained, so that a Home Assistant that starts later still gets it from the broker.
    messages.push_back(
        {config_topic(names.discoveryPrefix, names.node, sensor.pin, quantity.key), payload, true});
  }
  return messages;
}

std::vector<MqttMessage> removal_messages(const MqttNames &names,
                                          const std::vector<SensorSpec> &sensors, bool everything) {
  std::vector<MqttMessage> messages;
  // Earlier configurations are not known here, so each possible pin is cleared. An empty retained
  // message makes the broker drop what it held on that topic, and does no harm where it held
  // nothing.
  for (int pin = 0; pin <= DHT_PIN_MAX; ++pin) {
    bool configured = false;
    for (const SensorSpec &sensor : sensors) {
      configured = configured || sensor.pin == pin;
    }
    // With a sensor on pin 4 only and everything false, pin 4 keeps its three discovery topics and
    // the other pins lose theirs.
    if (!configured || everything) {
      for (const Quantity &quantity : QUANTITIES) {
        messages.push_back(
            {config_topic(names.discoveryPrefix, names.node, pin, quantity.key), "", true});
      }
    }
    // Done for configured pins too, as the old node differs from today's, and under the default
    // discovery prefix whatever the settings say.
    for (size_t i = 0; i < LEGACY_QUANTITIES; ++i) {
      messages.push_back(
          {config_topic(HOME_ASSISTANT_PREFIX, legacy_node(names), pin, QUANTITIES[i].key), "",
           true});
    }
  }
  if (everything) {
    for (int pin = 0; pin <= DHT_PIN_MAX; ++pin) {
      // The topic depends on the pin alone; the sensor type only fills the struct. State topics
      // need no clearing, as states are not retained.
      messages.push_back({health_topic(names.prefix, {DHT_TYPE_DHT22, pin}), "", true});
    }
    messages.push_back({availability_topic(names.prefix), "", true});
  }
  return messages;
}

std::vector<MqttMessage> connection_messages(const MqttNames &names,
                                             const std::vector<SensorSpec> &sensors,
                                             bool firstConnection) {
  std::vector<MqttMessage> messages;
  // A reconnect skips the removals, which this run has already sent.
  if (firstConnection) {
    // Before the discovery: an entity of dht-read before 1.1 must be gone
    // before its successor asks for its entity id.
    messages = removal_messages(names, sensors, false);
  }
  // Sent at each connection: the last will may have left a retained "offline" there, which would
  // keep the entities unavailable.
  messages.push_back({availability_topic(names.prefix), MQTT_ONLINE, true});
  for (const SensorSpec &sensor : sensors) {
    for (const MqttMessage &message : discovery_messages(names, sensor)) {
      messages.push_back(message);
    }
  }
  return messages;
}

}  // namespace dhtread
