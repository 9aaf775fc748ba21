// Readings over MQTT: where the logging loop hands each reading besides
// printing it. Built over libmosquitto when the build found it; without it
// open_mqtt_sink says how to get it.
#ifndef DHT_READ_MQTT_SINK_H
#define DHT_READ_MQTT_SINK_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mqtt_messages.h"

namespace dhtread {

// How many readings a run holds while the broker is away, by default: over
// 16 hours of a reading a minute.
constexpr size_t MQTT_QUEUE_DEFAULT = 1000;
constexpr size_t MQTT_QUEUE_MAX = 1000000;

struct MqttSettings {
  std::string url;                         // --mqtt; empty: no MQTT
  std::string caFile;                      // --mqtt-ca, with mqtts://
  std::string credentialsFile;             // --mqtt-credentials; empty: no login
  std::string prefix;                      // --mqtt-prefix; empty: default_topic_prefix(hostname)
  size_t queueLimit = MQTT_QUEUE_DEFAULT;  // --mqtt-queue
};

class MqttSink {
 public:
  virtual ~MqttSink() = default;
  // Hands over one reading's JSON record, to go to the sensor's state topic.
  // Never waits for the network.
  virtual void publish(const MqttSensor &sensor, const std::string &record) = 0;
  // At the end of the run: delivers what is held (waiting a little for a
  // broker that is away), marks the run offline and disconnects. Says on
  // standard error what could not be delivered.
  virtual void finish() = 0;
};

// Whether this dht-read was built with MQTT.
bool mqtt_built_in();

// What --mqtt and its options say when dht-read was built without MQTT.
const char *mqtt_missing_text();

// Checks `settings` and the credentials file and starts connecting in the
// background (a broker that is not there yet is retried). Null with the
// reason in `error` if the settings are refused.
std::unique_ptr<MqttSink> open_mqtt_sink(const MqttSettings &settings,
                                         const std::vector<MqttSensor> &sensors,
                                         const std::string &version, std::string *error);

}  // namespace dhtread

#endif
