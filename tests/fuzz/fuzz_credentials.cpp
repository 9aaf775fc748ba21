// A credentials file's text (--mqtt-credentials, the service's credential).
// A refusal must never repeat the secret: checked here on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mqtt_credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  dhtread::MqttCredentials login;
  std::string error;
  if (!dhtread::parse_mqtt_credentials("fuzz.credentials", text, &login, &error)) {
    // A password long enough not to appear by chance in a message.
    const size_t at = text.find("password=");
    if (at != std::string::npos) {
      const std::string secret = text.substr(at + 9, text.find('\n', at) - at - 9);
      if (secret.size() >= 12 && error.find(secret) != std::string::npos) {
        std::abort();
      }
    }
  }
  return 0;
}
