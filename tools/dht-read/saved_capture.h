// A read's capture kept as a file (--save-captures), in a sibling of the
// recordings' format (tests/data/captures/): line by line, each phase its
// level, its poll count and the edge clock's reading at its end. The read
// tests replay every such file in tests/data/field_captures/ through the
// library's decoding; tests/data/field_captures/README.md describes it.
#ifndef DHT_READ_SAVED_CAPTURE_H
#define DHT_READ_SAVED_CAPTURE_H

#include <ctime>
#include <istream>
#include <string>
#include <vector>

#include "pi_dht_capture.h"

namespace dhtread {

struct SavedCapture {
  pi_dht_capture capture = {};
  std::string board;               // the board and device, as dht-read names them
  double pollNs = 0.0;             // as worked out when it was saved (capture_analysis.h)
  std::vector<std::string> notes;  // free comments: when, which attempt, the priority
  // What a replay must give: the status saved, or (an "expect ok" line, for
  // an answer that a later decoding mends) a reading of these values.
  int expectedStatus = 0;
  float expectedHumidity = 0.0f;
  float expectedTemperature = 0.0f;
};

std::string format_saved_capture(const SavedCapture &saved);

// False, with "<line>: <what>" in *error, for anything malformed.
bool parse_saved_capture(std::istream &in, SavedCapture *saved, std::string *error);

// "dht22-gpio4-20270102-120501-attempt3.txt": the sensor, the local time
// and the attempt, so that the files of a run sort in order.
std::string saved_capture_name(const pi_dht_capture &capture, std::time_t when, int attempt);

// Writes the file `name` into `directory` (made if missing, not its
// parents). False, with the system's reason in *error.
bool save_capture_file(const std::string &directory, const std::string &name,
                       const SavedCapture &saved, std::string *error);

}  // namespace dhtread

#endif
