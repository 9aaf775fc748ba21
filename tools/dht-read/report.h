// What dht-read prints for a read.
#ifndef DHT_READ_REPORT_H
#define DHT_READ_REPORT_H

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
};

// A sentence saying what a failed status means and what to do about it.
std::string status_message(int status, int pin);

// "DHT22 on GPIO 4: 21.5 °C, 48.0 %RH" or the failure message.
std::string format_text(const ReadOutcome &outcome);

// One JSON object on one line.
std::string format_json(const ReadOutcome &outcome);

}  // namespace dhtread

#endif
