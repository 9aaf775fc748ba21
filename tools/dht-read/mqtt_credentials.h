// The user name and password that dht-read logs in to an MQTT broker with,
// from a file of their own (--mqtt-credentials FILE), never from the command
// line, where every user sees them.
#ifndef DHT_READ_MQTT_CREDENTIALS_H
#define DHT_READ_MQTT_CREDENTIALS_H

#include <string>

namespace dhtread {

struct MqttCredentials {
  std::string username;  // empty: no login (the broker must allow anonymous clients)
  std::string password;
};

// Reads `path`: lines "username=NAME" and "password=SECRET" (everything after
// the first '=' is the value, spaces too), blank lines and lines starting
// with '#' ignored. A file that anyone but its owner may read is refused, as
// is one with a password but no user name, or any other line. On a refusal
// returns false with the reason in `error` (the secret never in it).
bool read_mqtt_credentials(const std::string &path, MqttCredentials *credentials,
                           std::string *error);

}  // namespace dhtread

#endif
