/*
 * Collects the matching entries, then sorts them because directory order is unspecified; through
 * the error_code overload, a folder that fails to open just leaves the loop empty.
 */
#include "capture_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dhttest {

std::vector<std::string> capture_paths() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(DHT_CAPTURES_DIR, error)) {
    if (entry.path().extension() == ".txt") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace dhttest
