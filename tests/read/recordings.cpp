/*
 * Gathers the capture files' paths and works out a frame's humidity and temperature by plain
 * arithmetic; the two functions share no state.
 */
#include "recordings.h"

#include <algorithm>
#include <filesystem>

namespace dhttest {

std::vector<std::string> capture_paths() {
  std::vector<std::string> paths;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto &entry : std::filesystem::directory_iterator(DHT_CAPTURES_DIR, error)) {
    if (entry.path().extension() == ".txt") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void listed_values(int type, const simboard::DhtBytes &b, float *humidity, float *temperature) {
  if (type == 11) {
    *humidity = b[0];
    *temperature = b[2];
    return;
  }
  *humidity = static_cast<float>((b[0] << 8) | b[1]) / 10.0f;
  // Sign and magnitude, not two's complement: 0x80 0x65 is 101 tenths with the top bit set, so
  // -10.1.
  const float magnitude = static_cast<float>(((b[2] & 0x7F) << 8) | b[3]) / 10.0f;
  *temperature = (b[2] & 0x80) != 0 ? -magnitude : magnitude;
}

}  // namespace dhttest
