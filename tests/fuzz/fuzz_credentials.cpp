// A credentials file's text (--mqtt-credentials, the service's credential).
// A refusal must never repeat the secret: checked here on every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mqtt_credentials.h"

namespace {

std::string refusal(const std::string &text) {
  dhtread::MqttCredentials login;
  std::string error;
  return dhtread::parse_mqtt_credentials("fuzz.credentials", text, &login, &error) ? "" : error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string error = refusal(text);
  const size_t at = text.find("password=");
  if (error.empty() || at == std::string::npos) {
    return 0;
  }
  // A password long enough not to appear by chance in a message...
  const size_t start = at + 9;
  const size_t end = std::min(text.find('\n', at), text.size());
  const std::string secret = text.substr(start, end - start);
  if (secret.size() < 12 || error.find(secret) == std::string::npos) {
    return 0;
  }
  // ...unless it is a piece of the message's own words ("...neither
  // username=NAME nor..."): those stay when the password is another.
  std::string masked = text;
  masked.replace(start, secret.size(), std::string(secret.size(), 'Z'));
  if (refusal(masked).find(secret) == std::string::npos) {
    std::abort();
  }
  return 0;
}
