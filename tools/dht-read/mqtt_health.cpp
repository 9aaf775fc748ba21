/*
 * Keeps running totals of a sensor's readings and renders them as one JSON object: note() adds an
 * outcome, payload() formats the totals so far and changes nothing.
 */
#include "mqtt_health.h"

#include <cstdio>

#include "pi_dht_read.h"

namespace dhtread {
namespace {

std::string json_or_null(const std::string &text) {
  return text.empty() ? "null" : json_string(text);
}

}  // namespace

void SensorHealth::note(const ReadOutcome &outcome) {
  ++readings_;
  attempts_ += outcome.attempts;
  if (outcome.status == DHT_READ_OK) {
    ++successes_;
    lastSuccessTime_ = outcome.time;
  } else {
    // A later success leaves the last error in place, so an occasional failure stays visible after
    // it.
    lastError_ = failure_message(outcome);
    lastErrorTime_ = outcome.time;
  }
}

std::string SensorHealth::payload() const {
  // Stays null before the first reading, which avoids dividing by zero; 2 successes of 3 give
  // 66.7.
  char percent[16] = "null";
  if (readings_ > 0) {
    std::snprintf(percent, sizeof percent, "%.1f",
                  100.0 * static_cast<double>(successes_) / static_cast<double>(readings_));
  }
  return "{\"readings\":" + std::to_string(readings_) +
         ",\"successful\":" + std::to_string(successes_) + ",\"success_percent\":" + percent +
         ",\"attempts\":" + std::to_string(attempts_) +
         ",\"last_error\":" + json_or_null(lastError_) +
         ",\"last_error_time\":" + json_or_null(lastErrorTime_) +
         ",\"last_success_time\":" + json_or_null(lastSuccessTime_) + "}";
}

}  // namespace dhtread
