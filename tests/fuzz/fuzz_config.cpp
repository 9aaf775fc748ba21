// A configuration file's text (--config), as read from a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> words;
  std::string error;
  dhtread::parse_config_text("fuzz.conf", text, &words, &error);
  return 0;
}
