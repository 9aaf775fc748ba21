// What dht-read prints for a read.
#ifndef DHT_READ_REPORT_H
#define DHT_READ_REPORT_H

#include <ctime>
#include <string>

namespace dhtread {

struct ReadOutcome {
  int status = 0;  // DHT_READ_* of the last attempt
  float temperature = 0.0f;
  float humidity = 0.0f;
  int type = 22;  // as the user gave it
  int pin = 4;
  int attempts = 1;
  bool simulated = false;
  // For a read of real hardware: the board and the device used (from the
  // library), and for DHT_READ_NO_GPIO why the registers could not be mapped.
  std::string board;
  std::string noGpioReason;
  std::string time;  // when the read began, RFC 3339; empty: not printed
};

// The status's name in JSON and CSV: "ok", "timeout", "checksum", ...
std::string status_name(int status);

// A sentence saying what a failed status means and what to do about it (the
// record names the sensor and its pin).
std::string status_message(int status);

// What a failed read's record says went wrong: status_message, or for
// missing GPIO access why the registers could not be mapped.
std::string failure_message(const ReadOutcome &outcome);

// "DHT22 on GPIO 4: 21.5 °C, 48.0 %RH" or the failure message, after the
// time if there is one.
std::string format_text(const ReadOutcome &outcome);

// One JSON object on one line, with "time" first if there is one.
std::string format_json(const ReadOutcome &outcome);

// The header line of CSV output, and the line of one read (the values
// empty unless it succeeded).
const char *csv_header();
std::string format_csv(const ReadOutcome &outcome);

// Local time with its offset from UTC, to the second:
// "2026-12-22T17:05:01+01:00".
std::string rfc3339_local_time(time_t when);

// One JSON object on one line for a run that ended before any read: the
// type, pin and simulated fields of `outcome`, "attempts":0, no "status"
// (that is the library's, of a read), and `statusName` with `error`.
std::string format_json_no_read(const ReadOutcome &outcome, const char *statusName,
                                const std::string &error);

// `text` as a JSON string, quotes included.
std::string json_string(const std::string &text);

}  // namespace dhtread

#endif
