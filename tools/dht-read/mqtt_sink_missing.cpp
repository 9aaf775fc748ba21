// The MQTT sink of a dht-read built without libmosquitto.
#include "mqtt_sink.h"

#include "exit_status.h"

namespace dhtread {

bool mqtt_built_in() { return false; }

const char *mqtt_missing_text() {
  return "this dht-read was built without MQTT: install libmosquitto-dev "
         "(apt-get install libmosquitto-dev) and build it again";
}

std::unique_ptr<ReadingSink> open_mqtt_sink(const MqttSettings & /*settings*/,
                                            const std::vector<SensorSpec> & /*sensors*/,
                                            std::string *error, int *status) {
  *error = mqtt_missing_text();
  *status = EXIT_USAGE;
  return nullptr;
}

}  // namespace dhtread
