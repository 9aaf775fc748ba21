/*
 * Turns failed reads into files: the wrapper given to a run does the read and, on any status but
 * DHT_READ_OK, hands the capture with the board's words to the one function that names and saves
 * it. The read's status is passed on unchanged, and a failed save is only reported on standard
 * error.
 */
#include "capture_save.h"

#include <cstdio>
#include <ctime>

#include "board_report.h"
#include "capture_analysis.h"
#include "pi_mmio_board.h"
#include "report.h"
#include "saved_capture.h"

namespace dhtread {

void save_failed_capture(const std::string &directory, const pi_dht_capture &capture, int attempt,
                         const std::string &board, const std::string &note) {
  SavedCapture saved;
  saved.capture = capture;
  saved.board = board;
  saved.pollNs = analyse_capture(capture).pollNs;
  // One reading of the clock serves both the note and the file name, so the two agree.
  const std::time_t now = std::time(nullptr);
  saved.notes.push_back("attempt " + std::to_string(attempt) + " at " + rfc3339_local_time(now) +
                        (note.empty() ? "" : ", " + note));
  const std::string name = saved_capture_name(capture, now, attempt);
  std::string error;
  if (save_capture_file(directory, name, saved, &error)) {
    std::fprintf(stderr, "dht-read: the capture of attempt %d saved as %s/%s\n", attempt,
                 directory.c_str(), name.c_str());
  } else {
    std::fprintf(stderr, "dht-read: the capture of attempt %d could not be saved: %s\n", attempt,
                 error.c_str());
  }
}

std::string board_words(bool simulated) {
  if (simulated) {
    return "simulated board (no hardware touched)";
  }
  pi_mmio_board_info board = {};
  pi_mmio_board(&board);
  return board_and_device(board);
}

ReadFunction capture_saving_read(const std::string &directory, bool simulated) {
  // The count in the function itself (a run calls one copy of it).
  return [directory, simulated, attempts = 0](int type, int pin, float *humidity,
                                              float *temperature) mutable {
    pi_dht_capture capture = {};
    const int status = pi_dht_read_captured(type, pin, humidity, temperature, &capture);
    // Counted before the status is looked at, so good reads take a number too: a failure after one
    // good read is saved as attempt 2.
    ++attempts;
    if (status != DHT_READ_OK) {
      save_failed_capture(directory, capture, attempts, board_words(simulated), "");
    }
    return status;
  };
}

}  // namespace dhtread
