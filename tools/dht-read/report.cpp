/*
 * Turns a ReadOutcome into a text, JSON or CSV record, returned without a newline for the caller
 * to print. The three formatters branch on the status: DHT_READ_OK brings the two values, and
 * another status brings the failure message, or in CSV two empty fields. The words for a status
 * come from dht_status_words, unless the outcome has its own reason for missing GPIO access. No
 * state is kept between calls.
 */
#include "report.h"

#include <cstdio>

#include "dht_status_words.h"
#include "pi_dht_read.h"
#include "sensor_spec.h"

namespace dhtread {
namespace {

// The decimal point follows the C locale's LC_NUMERIC; JSON and CSV need it to stay a point.
std::string one_decimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

}  // namespace

std::string status_name(int status) {
  const DhtStatusWords *words = dht_status_words(status);
  return words != nullptr ? words->name : "unknown";
}

namespace {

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

}  // namespace

std::string failure_message(const ReadOutcome &outcome) {
  if (outcome.status == DHT_READ_NO_GPIO && !outcome.noGpioReason.empty()) {
    return outcome.noGpioReason;
  }
  return status_message(outcome.status);
}

// Each status's meaning and what to do about it, in the library's words
// (dht_status_words.h).
std::string status_message(int status) {
  const DhtStatusWords *words = dht_status_words(status);
  if (words == nullptr) {
    return "unknown status " + std::to_string(status);
  }
  // The colon appears only with a remedy, so a status without one ends after its meaning.
  return std::string(words->meaning) + (*words->remedy != '\0' ? ": " : "") + words->remedy;
}

std::string format_text(const ReadOutcome &outcome) {
  std::string where = type_name(outcome.type) + " on GPIO " + std::to_string(outcome.pin);
  if (outcome.simulated) {
    where = "simulated " + where + " (simulated board, no hardware touched)";
  } else if (!outcome.board.empty()) {
    where += " (" + outcome.board + ")";
  }
  // Added last, so that the time also stands before the word "simulated".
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
    // The time goes in unescaped, so it must hold no quote or backslash, as with
    // rfc3339_local_time.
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

// Nine fields in the order of csv_header; change both together. Nothing is quoted, so no field may
// hold a comma. An empty time leaves the first field empty.
std::string format_csv(const ReadOutcome &outcome) {
  std::string line = outcome.time + "," + std::to_string(outcome.type) + "," +
                     std::to_string(outcome.pin) + "," + (outcome.simulated ? "true" : "false") +
                     "," + std::to_string(outcome.attempts) + "," + std::to_string(outcome.status) +
                     "," + status_name(outcome.status) + ",";
  if (outcome.status == DHT_READ_OK) {
    line += one_decimal(outcome.temperature) + "," + one_decimal(outcome.humidity);
  } else {
    // The line already ends in a comma, so a second one makes two empty fields: "...,timeout,,".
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
  // The 24 characters are 19 of date and time and 5 of offset. "2026-12-22T17:05:01+0100" is split
  // after 22, giving "...+01", ":" and "00". Another length would put the colon in the wrong
  // place, hence the check above.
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
