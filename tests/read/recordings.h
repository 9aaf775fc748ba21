// The recordings of real sensors in tests/data/captures/ (DHT_CAPTURES_DIR),
// as the read tests find them, and the values their listed bytes stand for.
#ifndef TESTS_READ_RECORDINGS_H
#define TESTS_READ_RECORDINGS_H

#include <string>
#include <vector>

#include "dht_models.h"

namespace dhttest {

// Every .txt file of the folder, sorted.
std::vector<std::string> capture_paths();

// The values the listed bytes stand for, decoded here independently of the
// library.
void listed_values(int type, const simboard::DhtBytes &b, float *humidity, float *temperature);

}  // namespace dhttest

#endif
