/*
 * Turns connection events into a state, the time of the next attempt and log messages. An attempt
 * goes from Down to Connecting, then to Up or back to Down with a longer pause. Refused is final:
 * no event leaves it.
 */
#include "mqtt_link.h"

#include <algorithm>
#include <utility>

namespace dhtread {

// Before C++17 a static constexpr member needs this definition once a reference to it is taken, as
// std::min does below.
constexpr std::chrono::seconds MqttLink::FIRST_RETRY;
constexpr std::chrono::seconds MqttLink::LONGEST_RETRY;
constexpr std::chrono::seconds MqttLink::ANSWER_WAIT;

std::string readings_text(size_t count) {
  return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

MqttLink::MqttLink(std::string broker, std::string prefix, size_t queueLimit, Report report)
    : broker_(std::move(broker)),
      prefix_(std::move(prefix)),
      queueLimit_(queueLimit),
      report_(std::move(report)) {}

void MqttLink::connecting(Time now) {
  // An attempt begins only from Down, so a repeated call cannot restart the wait for the broker's
  // answer.
  if (state_ != State::Down) {
    return;
  }
  state_ = State::Connecting;
  attemptStarted_ = now;
}

void MqttLink::connected(Time now, size_t held, long dropped) {
  if (state_ == State::Refused) {
    return;
  }
  state_ = State::Up;
  retry_ = FIRST_RETRY;
  if (outage_) {
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(now - outageStart_).count());
    std::string line = "MQTT broker " + broker_ + ": connected again after " +
                       std::to_string(seconds) + " s, " + readings_text(held) + " to deliver";
    if (dropped > 0) {
      line += ", " + std::to_string(dropped) + " of the oldest dropped";
    }
    report_(LogPriority::Notice, line);
  } else if (!everConnected_) {
    report_(LogPriority::Info,
            "MQTT broker " + broker_ + ": connected, publishing to " + prefix_ + "/");
  }
  outage_ = false;
  everConnected_ = true;
}

void MqttLink::failed(Time now, const std::string &reason) {
  if (state_ == State::Refused) {
    return;
  }
  state_ = State::Down;
  // Later failures of the same outage stay silent and keep its start, so connected() reports its
  // whole length.
  if (!outage_) {
    outage_ = true;
    outageStart_ = now;
    report_(LogPriority::Warning,
            "MQTT broker " + broker_ + ": " + (everConnected_ ? "" : "cannot connect: ") + reason +
                "; reading on, holding up to " + readings_text(queueLimit_) + ", reconnecting");
  }
  // The pause is used before it is doubled: failures in a row wait 1, 2, 4, 8, 16, 32, then 60 s
  // each.
  nextAttempt_ = now + retry_;
  retry_ = stopping_ ? FIRST_RETRY : std::min(retry_ * 2, LONGEST_RETRY);
}

void MqttLink::refused(const std::string &reason) {
  if (state_ == State::Refused) {
    return;
  }
  state_ = State::Refused;
  report_(LogPriority::Error, "MQTT broker " + broker_ + ": " + reason);
}

void MqttLink::stopping(Time now) {
  stopping_ = true;
  retry_ = FIRST_RETRY;
  // Only Down has a pause to cut short; an attempt under way goes on.
  if (state_ == State::Down) {
    nextAttempt_ = now;
  }
}

}  // namespace dhtread
