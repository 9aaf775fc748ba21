// The recordings of real sensors in tests/data/captures, for the tests that
// replay them as they are and disturbed.
#ifndef DHT_TESTS_CAPTURE_PATHS_H
#define DHT_TESTS_CAPTURE_PATHS_H

#include <string>
#include <vector>

namespace dhttest {

// Every recording's path (*.txt in DHT_CAPTURES_DIR), sorted; empty when the
// folder cannot be read.
std::vector<std::string> capture_paths();

}  // namespace dhttest

#endif
