// Who a run is to the broker and to Home Assistant: the machine (from its
// systemd machine id, hashed), the instance (one per configuration), and
// from them every topic, id and client id the run uses, so that two machines
// with one host name, or two instances on one machine, never share one.
#ifndef DHT_READ_MQTT_IDENTITY_H
#define DHT_READ_MQTT_IDENTITY_H

#include <string>

#include "mqtt_messages.h"
#include "mqtt_sink.h"

namespace dhtread {

constexpr const char *MACHINE_ID_FILE = "/etc/machine-id";
// Names another file to take the machine id from (tests give each of their
// "machines" its own).
constexpr const char *MACHINE_ID_FILE_VARIABLE = "DHT_READ_MACHINE_ID_FILE";
// The instance of a run without --config or --mqtt-instance.
constexpr const char *DEFAULT_INSTANCE = "default";
// Hex digits of the hashed machine id in ids and topics: 48 bits, no
// clash to expect among the machines of one home.
constexpr size_t MACHINE_KEY_DIGITS = 12;

// The machine's key from the text of its machine-id file (32 hex digits and
// a newline): hashed with this program's name, so that the id itself never
// leaves the machine and another program's use of it cannot be matched. A
// text that is no machine id gives the key of `hostname` instead, with
// `fromMachineId` false.
std::string machine_key(const std::string &machineIdText, const std::string &hostname,
                        bool *fromMachineId);

// The instance that a configuration file stands for: its name without the
// folder and ".conf" (/etc/pi-dht/home.conf: "home"), made to fit a topic
// level and an id.
std::string instance_of_config(const std::string &configPath);

// The names of a run from its settings, this machine's id file and host
// name. `warning`: set when the machine id could not be read (the key is
// then the host name's, which another machine may share).
MqttNames mqtt_names(const MqttSettings &settings, std::string *warning);

}  // namespace dhtread

#endif
