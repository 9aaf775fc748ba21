/*
 * Splits a broker URL into TLS flag, host and port by hand, and puts host and port together again
 * for messages. The scheme sets the default port, then the rest is cut at the closing bracket or
 * the first colon. The result is built in a local and copied out at the end, so a refusal leaves
 * the caller's MqttUrl as it was.
 */
#include "mqtt_url.h"

#include <cstdlib>

namespace dhtread {
namespace {

constexpr int PORT_MAX = 65535;

bool parse_port(const std::string &text, int *port) {
  // Digits alone keep out the sign and leading blanks strtol would accept, and five of them cannot
  // overflow a long.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > PORT_MAX) {
    return false;
  }
  *port = static_cast<int>(value);
  return true;
}

}  // namespace

bool parse_mqtt_url(const std::string &text, MqttUrl *url, std::string *error) {
  MqttUrl parsed;
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("mqtts://", 0) == 0) {
    parsed.tls = true;
    parsed.port = MQTTS_PORT;
    rest = text.substr(8);
  } else {
    *error = "--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '" + text + "'";
    return false;
  }
  // No host name holds one (and the messages that name the broker must not).
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      *error = "--mqtt: a control character in '" + text + "'";
      return false;
    }
  }
  // A trailing slash is what a URL often carries; any other path means nothing here.
  if (!rest.empty() && rest.back() == '/') {
    rest.pop_back();
  }
  if (rest.find('@') != std::string::npos) {
    *error =
        "--mqtt: no user name or password in the URL (they would be seen in the process list);"
        " put them in a file for --mqtt-credentials";
    return false;
  }
  std::string portText;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      *error = "--mqtt: an IPv6 address needs its closing ']': '" + text + "'";
      return false;
    }
    parsed.host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        *error = "--mqtt: nothing but :PORT may follow the host: '" + text + "'";
        return false;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        // Empty portText means that no port was given and keeps the scheme's default. "host:"
        // therefore needs some text that parse_port refuses.
        portText = "none";  // refused below
      }
    }
  } else {
    const size_t colon = rest.find(':');
    parsed.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) {
        portText = "none";
      }
    }
  }
  // An IPv6 address without brackets, such as "::1", was cut at its first colon and arrives here
  // with an empty host. "host/a" is caught by its slash.
  if (parsed.host.empty() || parsed.host.find_first_of("/?#[] ") != std::string::npos) {
    *error = "--mqtt: no usable host in '" + text + "'";
    return false;
  }
  if (!portText.empty() && !parse_port(portText, &parsed.port)) {
    *error = "--mqtt: the port must be 1 to 65535: '" + text + "'";
    return false;
  }
  *url = parsed;
  return true;
}

std::string broker_name(const MqttUrl &url) {
  // parse_mqtt_url leaves a colon in the host only when it stood in brackets, so they are put
  // back.
  const bool ipv6 = url.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

}  // namespace dhtread
