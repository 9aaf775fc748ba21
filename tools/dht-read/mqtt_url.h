// Where `dht-read --mqtt URL` publishes: mqtt://host[:port] or
// mqtts://host[:port] (TLS).
#ifndef DHT_READ_MQTT_URL_H
#define DHT_READ_MQTT_URL_H

#include <string>

namespace dhtread {

constexpr int MQTT_PORT = 1883;   // the IANA port of MQTT
constexpr int MQTTS_PORT = 8883;  // and of MQTT over TLS

struct MqttUrl {
  bool tls = false;
  std::string host;  // a name or an address; an IPv6 address without its brackets
  int port = MQTT_PORT;
};

// Parses `text`; on a refusal returns false with the reason in `error`. A
// user name or password in the URL is refused: it would stand in the process
// list and the shell's history (they go in --mqtt-credentials FILE).
bool parse_mqtt_url(const std::string &text, MqttUrl *url, std::string *error);

// "host:port", "[::1]:1883": the broker as messages name it.
std::string broker_name(const MqttUrl &url);

}  // namespace dhtread

#endif
