// The --mqtt URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mqtt_url.h"

// Feeds raw bytes, embedded NULs included, to parse_mqtt_url and ignores its result: a refused URL
// is no failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  dhtread::MqttUrl url;
  std::string error;
  dhtread::parse_mqtt_url(text, &url, &error);
  return 0;
}
