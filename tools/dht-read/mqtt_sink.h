// Readings over MQTT: a sink of the logging run's readings beside standard
// output. Built over libmosquitto when the build found it; without it
// open_mqtt_sink says how to get it.
#ifndef DHT_READ_MQTT_SINK_H
#define DHT_READ_MQTT_SINK_H

#include <cstddef>
#include <cstdint>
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
  std::string certFile;                    // --mqtt-cert: the client's certificate, with mqtts://
  std::string keyFile;                     // --mqtt-key: its private key
  std::string credentialsFile;             // --mqtt-credentials; empty: no login
  std::string prefix;                      // --mqtt-prefix; empty: pi_dht/<machine>/<instance>
  std::string instance;                    // --mqtt-instance; empty: the --config file's name
  std::string discoveryPrefix;             // --mqtt-discovery-prefix; empty: homeassistant
  std::string clientId;                    // --mqtt-client-id; empty: the run's node id
  size_t queueLimit = MQTT_QUEUE_DEFAULT;  // --mqtt-queue
  bool objectId = false;                   // --mqtt-object-id
  bool dryRun = false;                     // --mqtt-dry-run: print the messages, connect to nothing
  bool remove = false;                     // --mqtt-remove: clear this instance's entities
  int64_t intervalNs = 0;                  // --every, for the entities' expire_after
};

// Whether this dht-read was built with MQTT.
bool mqtt_built_in();

// What --mqtt and its options say when dht-read was built without MQTT.
const char *mqtt_missing_text();

// Checks `settings`, the credentials file and the TLS files and starts
// connecting in the background (a broker that is not there yet is
// retried); the discovery messages announce `sensors`. Null with the
// reason in `error` and the exit status in `status` if the settings are
// refused (EXIT_MQTT_FILE_REFUSED for a file, else EXIT_USAGE).
//
// Its take() hands over each reading's JSON record (the one that --json
// prints) for its sensor's state topic, and the sensor's health; it never
// waits for the network: what the broker cannot take yet is held. It fails
// only once the broker has refused the run (its login or its certificate),
// which also stops the logging run's wait (SIGTERM to the process); then
// stop_status() is EXIT_BROKER_REFUSED. Its end() delivers what is held
// (waiting a little for a broker that is away), marks the run offline and
// disconnects, and says on standard error what could not be delivered.
//
// With settings.remove, the sink clears this instance's entities and
// retained messages at its connection instead, and end() waits for that.
std::unique_ptr<ReadingSink> open_mqtt_sink(const MqttSettings &settings,
                                            const std::vector<SensorSpec> &sensors,
                                            std::string *error, int *status);

}  // namespace dhtread

#endif
