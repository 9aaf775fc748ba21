// Readings over MQTT: a sink of the logging run's readings beside standard
// output. Built over libmosquitto when the build found it; without it
// open_mqtt_sink says how to get it.
#ifndef DHT_READ_MQTT_SINK_H
#define DHT_READ_MQTT_SINK_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mqtt_messages.h"
#include "reading_sink.h"
#include "sensor_spec.h"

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

// Whether this dht-read was built with MQTT.
bool mqtt_built_in();

// What --mqtt and its options say when dht-read was built without MQTT.
const char *mqtt_missing_text();

// Checks `settings` and the credentials file and starts connecting in the
// background (a broker that is not there yet is retried); the discovery
// messages announce `sensors`. Null with the reason in `error` if the
// settings are refused.
//
// Its take() hands over each reading's JSON record (the one that --json
// prints) for its sensor's state topic; it never waits for the network, nor
// fails: what the broker cannot take yet is held. Its end() delivers what is
// held (waiting a little for a broker that is away), marks the run offline
// and disconnects, and says on standard error what could not be delivered.
std::unique_ptr<ReadingSink> open_mqtt_sink(const MqttSettings &settings,
                                            const std::vector<SensorSpec> &sensors,
                                            std::string *error);

}  // namespace dhtread

#endif
