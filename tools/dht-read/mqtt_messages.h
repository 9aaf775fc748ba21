// What dht-read publishes over MQTT, and where: a state per reading, each
// sensor's health, the run's availability, and Home Assistant's discovery
// messages, which make each sensor's temperature, humidity and read success
// appear there as entities (and an empty one for each that is gone).
#ifndef DHT_READ_MQTT_MESSAGES_H
#define DHT_READ_MQTT_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "sensor_spec.h"

namespace dhtread {

constexpr const char *MQTT_ONLINE = "online";
constexpr const char *MQTT_OFFLINE = "offline";
// Home Assistant's default discovery prefix.
constexpr const char *HOME_ASSISTANT_PREFIX = "homeassistant";
// An entity goes unavailable in Home Assistant after this many intervals
// without a state: two readings missed in a row.
constexpr int64_t EXPIRE_AFTER_INTERVALS = 3;

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

// The names a run publishes under (mqtt_identity.h makes them).
struct MqttNames {
  std::string prefix;           // of its topics, e.g. "pi_dht/1f2e3d4c5b6a/home"
  std::string discoveryPrefix;  // Home Assistant's, "homeassistant"
  std::string machine;          // the machine's key (hashed machine id)
  std::string instance;         // "home"
  std::string node;             // "pi_dht_<machine>_<instance>": ids and discovery topics
  std::string clientId;         // at the broker
  std::string hostname;         // as the system gives it, for names people read
  std::string version;          // of dht-read, for the device's software version
  long expireAfterS = 0;        // Home Assistant's expire_after; 0: none
  bool objectId = false;        // object_id as well, for Home Assistant before 2025.10
};

// Letters, digits, '_' and '-' only: what Home Assistant's ids and an
// instance name take; any other character becomes '_'.
std::string id_part(const std::string &text);

// "pi_dht/<machine>/<instance>".
std::string default_topic_prefix(const std::string &machine, const std::string &instance);

// Empty if `prefix` can head dht-read's topics, else why not: it must not be
// empty, start or end with '/', or hold the wildcards '+' and '#'.
std::string topic_prefix_problem(const std::string &prefix);

// EXPIRE_AFTER_INTERVALS of the logging interval, in whole seconds, rounded up.
long expire_after_seconds(int64_t intervalNs);

// "gpio4": the sensor's level in its topics (a pin holds one sensor).
std::string mqtt_sensor_name(const SensorSpec &sensor);

// "<prefix>/<sensor>/state": each reading's JSON record, QoS 1, not retained.
std::string state_topic(const std::string &prefix, const SensorSpec &sensor);

// "<prefix>/<sensor>/health": the sensor's read success this run, retained.
std::string health_topic(const std::string &prefix, const SensorSpec &sensor);

// "<prefix>/availability": "online" (retained) while the run is connected,
// "offline" (retained) when it stops, and the broker's last will when the
// run dies or loses the network.
std::string availability_topic(const std::string &prefix);

// "<discovery prefix>/status": where Home Assistant says "online" when it
// starts, and then wants the discovery messages again.
std::string home_assistant_status_topic(const MqttNames &names);

// The retained discovery messages of one sensor: its temperature and
// humidity, reading the state topic, and its read success (a diagnostic
// entity), reading the health topic.
std::vector<MqttMessage> discovery_messages(const MqttNames &names, const SensorSpec &sensor);

// Empty retained messages for every entity this run's node could have had
// that `sensors` do not (a sensor taken out of the configuration), and for
// every entity that dht-read before 1.1 made on this host (named after the
// host alone: their successors take over their entity ids). With
// `everything`, the entities of `sensors` too, every pin's health and the
// run's availability: all that this instance leaves on the broker.
std::vector<MqttMessage> removal_messages(const MqttNames &names,
                                          const std::vector<SensorSpec> &sensors, bool everything);

// What a run publishes as it connects, in this order: at its first
// connection the removals of entities it no longer has (removal_messages
// without `everything`), then "online" on its availability topic and each
// sensor's discovery messages.
std::vector<MqttMessage> connection_messages(const MqttNames &names,
                                             const std::vector<SensorSpec> &sensors,
                                             bool firstConnection);

}  // namespace dhtread

#endif
