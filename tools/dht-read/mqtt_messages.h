// What dht-read publishes over MQTT, and where: a state per reading, the
// run's availability, and Home Assistant's discovery messages, which make
// each sensor's temperature and humidity appear there as entities.
#ifndef DHT_READ_MQTT_MESSAGES_H
#define DHT_READ_MQTT_MESSAGES_H

#include <string>
#include <vector>

#include "sensor_spec.h"

namespace dhtread {

constexpr const char *MQTT_ONLINE = "online";
constexpr const char *MQTT_OFFLINE = "offline";
// Home Assistant's default discovery prefix.
constexpr const char *HOME_ASSISTANT_PREFIX = "homeassistant";

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

// The names a run publishes under.
struct MqttNames {
  std::string prefix;    // of its topics, e.g. "pi_dht/greenhouse"
  std::string hostname;  // as the system gives it, for names people read
  std::string version;   // of dht-read, for the device's software version
};

// "pi_dht/<hostname>", with the characters a topic level may not hold
// ('/', '+', '#') replaced by '_'.
std::string default_topic_prefix(const std::string &hostname);

// Empty if `prefix` can head dht-read's topics, else why not: it must not be
// empty, start or end with '/', or hold the wildcards '+' and '#'.
std::string topic_prefix_problem(const std::string &prefix);

// "gpio4": the sensor's level in its topics (a pin holds one sensor).
std::string mqtt_sensor_name(const SensorSpec &sensor);

// "<prefix>/<sensor>/state": each reading's JSON record, QoS 1, not retained.
std::string state_topic(const std::string &prefix, const SensorSpec &sensor);

// "<prefix>/availability": "online" (retained) while the run is connected,
// "offline" (retained) when it stops, and the broker's last will when the
// run dies or loses the network.
std::string availability_topic(const std::string &prefix);

// The retained discovery messages of one sensor: its temperature and its
// humidity entity, both reading the sensor's state topic.
std::vector<MqttMessage> discovery_messages(const MqttNames &names, const SensorSpec &sensor);

}  // namespace dhtread

#endif
