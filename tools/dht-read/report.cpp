#include "report.h"

#include <cstdio>

#include "pi_dht_read.h"
#include "pi_mmio_rp1.h"
#include "sensor_spec.h"

namespace dhtread {
namespace {

std::string one_decimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

std::string status_name(int status) {
  switch (status) {
    case DHT_READ_OK:
      return "ok";
    case DHT_READ_TIMEOUT:
      return "timeout";
    case DHT_READ_CHECKSUM:
      return "checksum";
    case DHT_READ_BAD_ARGUMENT:
      return "bad_argument";
    case DHT_READ_NO_GPIO:
      return "no_gpio";
    case DHT_READ_BUSY:
      return "busy";
    default:
      return "unknown";
  }
}

std::string json_escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string failure_message(const ReadOutcome &outcome) {
  if (outcome.status == DHT_READ_NO_GPIO && !outcome.noGpioReason.empty()) {
    return outcome.noGpioReason;
  }
  return status_message(outcome.status, outcome.pin);
}

}  // namespace

// Each status's meaning in the words of source/common_dht_read.h (keep in
// step), with what to do about it.
std::string status_message(int status, int pin) {
  const std::string gpio = "GPIO " + std::to_string(pin);
  switch (status) {
    case DHT_READ_OK:
      return "read ok";
    case DHT_READ_TIMEOUT:
      return "the sensor on " + gpio +
             " did not answer, or a phase of its answer lasted the poll limit (timeout): check the "
             "wiring, the pull-up resistor, the pin number and the sensor type";
    case DHT_READ_CHECKSUM:
      return "the sensor on " + gpio +
             " answered, but with a checksum mismatch or disturbed transmission (a bad checksum,"
             " or timing or values no sensor sends): try again";
    case DHT_READ_BAD_ARGUMENT:
      return "the library refused the arguments: the pin must be 0 to " +
             std::to_string(DHT_PIN_MAX) + " (0 to " + std::to_string(PI_RP1_LINE_COUNT - 1) +
             " on a Pi 5) and the type 11 or 22";
    case DHT_READ_NO_GPIO:
      return "the GPIO registers could not be mapped: reading needs a Raspberry Pi 1 to 5 and "
             "root or group gpio (/dev/gpiomem, /dev/gpiomem0 on a Pi 5)";
    case DHT_READ_BUSY:
      return std::string("another reader held the board: its lock (") + DHT_BOARD_LOCK_FILE +
             ") was not free within " + std::to_string(DHT_BOARD_LOCK_WAIT_MS / 1000) +
             " s, or could not be taken";
    default:
      return "unknown status " + std::to_string(status);
  }
}

std::string format_text(const ReadOutcome &outcome) {
  std::string where = type_name(outcome.type) + " on GPIO " + std::to_string(outcome.pin);
  if (outcome.simulated) {
    where = "simulated " + where + " (simulated board, no hardware touched)";
  } else if (!outcome.board.empty()) {
    where += " (" + outcome.board + ")";
  }
  if (!outcome.time.empty()) {
    where = outcome.time + " " + where;
  }
  if (outcome.status != DHT_READ_OK) {
    return where + ": " + failure_message(outcome) + " (after " + std::to_string(outcome.attempts) +
           (outcome.attempts == 1 ? " attempt)" : " attempts)");
  }
  return where + ": temperature " + one_decimal(outcome.temperature) + " °C, humidity " +
         one_decimal(outcome.humidity) + " %RH";
}

std::string format_json(const ReadOutcome &outcome) {
  std::string json = "{";
  if (!outcome.time.empty()) {
    json += "\"time\":\"" + outcome.time + "\",";
  }
  json += "\"type\":" + std::to_string(outcome.type) + ",\"pin\":" + std::to_string(outcome.pin) +
          ",\"simulated\":" + (outcome.simulated ? "true" : "false") +
          ",\"attempts\":" + std::to_string(outcome.attempts) +
          ",\"status\":" + std::to_string(outcome.status) + ",\"status_name\":\"" +
          status_name(outcome.status) + "\"";
  if (outcome.status == DHT_READ_OK) {
    json += ",\"temperature\":" + one_decimal(outcome.temperature) +
            ",\"humidity\":" + one_decimal(outcome.humidity);
  } else {
    // The message may carry the board's model, as the device tree gives it.
    json += ",\"error\":\"" + json_escaped(failure_message(outcome)) + "\"";
  }
  return json + "}";
}

const char *csv_header() {
  return "time,type,pin,simulated,attempts,status,status_name,temperature,humidity";
}

std::string format_csv(const ReadOutcome &outcome) {
  std::string line = outcome.time + "," + std::to_string(outcome.type) + "," +
                     std::to_string(outcome.pin) + "," + (outcome.simulated ? "true" : "false") +
                     "," + std::to_string(outcome.attempts) + "," + std::to_string(outcome.status) +
                     "," + status_name(outcome.status) + ",";
  if (outcome.status == DHT_READ_OK) {
    line += one_decimal(outcome.temperature) + "," + one_decimal(outcome.humidity);
  } else {
    line += ",";
  }
  return line;
}

std::string rfc3339_local_time(time_t when) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) {
    return "";
  }
  char text[40];
  // strftime's %z is "+0100"; RFC 3339 wants "+01:00".
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) != 24) {
    return "";
  }
  return std::string(text, 22) + ":" + std::string(text + 22, 2);
}

std::string format_json_no_read(const ReadOutcome &outcome, const char *statusName,
                                const std::string &error) {
  return "{\"type\":" + std::to_string(outcome.type) + ",\"pin\":" + std::to_string(outcome.pin) +
         ",\"simulated\":" + (outcome.simulated ? "true" : "false") +
         ",\"attempts\":0,\"status_name\":" + json_string(statusName) +
         ",\"error\":" + json_string(error) + "}";
}

std::string json_string(const std::string &text) { return "\"" + json_escaped(text) + "\""; }

}  // namespace dhtread
