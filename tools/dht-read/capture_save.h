// --save-captures DIR: every failed attempt's capture kept as a file
// (saved_capture.h), in any mode, for the test suite to replay.
#ifndef DHT_READ_CAPTURE_SAVE_H
#define DHT_READ_CAPTURE_SAVE_H

#include <string>

#include "pi_dht_capture.h"
#include "read_attempts.h"

namespace dhtread {

// Writes the capture into `directory`, named after the sensor, the time and
// the attempt, and says on standard error where it went (or why it could
// not). `board` and `note` go into the file as they are.
void save_failed_capture(const std::string &directory, const pi_dht_capture &capture, int attempt,
                         const std::string &board, const std::string &note);

// pi_dht_read through pi_dht_read_captured, each failed attempt's capture
// saved into `directory`; the attempts numbered from 1 over the run.
ReadFunction capture_saving_read(const std::string &directory, bool simulated);

// The board and device the reads go through, for a saved capture and a
// summary: "simulated board (no hardware touched)", or the library's words.
std::string board_words(bool simulated);

}  // namespace dhtread

#endif
