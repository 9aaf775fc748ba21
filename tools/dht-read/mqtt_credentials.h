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
//
// The file must be a regular file (a FIFO or a device is refused, never
// waited on) of at most 4096 bytes, with no NUL byte or other control
// character in a line. Under the service, `path` is systemd's copy in
// $CREDENTIALS_DIRECTORY and $DHT_READ_CREDENTIALS_FROM the file it was
// loaded from: the messages name that file, which is refused as well if
// its group or others may read it. Marks the process not dumpable
// (core_dump_guard.h) before it reads.
bool read_mqtt_credentials(const std::string &path, MqttCredentials *credentials,
                           std::string *error);

// The lines of a credentials file's `text` (`path` is the name the messages
// give it), by the rules above.
bool parse_mqtt_credentials(const std::string &path, const std::string &text,
                            MqttCredentials *credentials, std::string *error);

}  // namespace dhtread

#endif
