// The state of a run's link to its broker, apart from the client library:
// when to try connecting, how long to wait after a failure (a pause that
// doubles up to a minute), and what to tell the user about an outage (once
// when it begins, once when it ends) or a refusal (the end of trying). The
// time comes in with each event, so that tests drive it without a clock.
#ifndef DHT_READ_MQTT_LINK_H
#define DHT_READ_MQTT_LINK_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "log_line.h"

namespace dhtread {

class MqttLink {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  // Where the link's messages go (log_line in a run).
  using Report = std::function<void(LogPriority priority, const std::string &text)>;

  // Reconnecting: the first pause, doubled after each failure up to the last.
  static constexpr std::chrono::seconds FIRST_RETRY{1};
  static constexpr std::chrono::seconds LONGEST_RETRY{60};
  // A broker that took the connection but has not answered it in this long
  // is taken for away.
  static constexpr std::chrono::seconds ANSWER_WAIT{15};

  enum class State { Down, Connecting, Up, Refused };

  // `broker` as messages name it; `prefix` of the run's topics;
  // `queueLimit` readings held while the broker is away.
  MqttLink(std::string broker, std::string prefix, size_t queueLimit, Report report);

  State state() const { return state_; }
  // Down, and the pause after the last failure is over.
  bool attempt_due(Time now) const { return state_ == State::Down && now >= nextAttempt_; }
  Time next_attempt() const { return nextAttempt_; }
  // Connecting for longer than ANSWER_WAIT.
  bool answer_overdue(Time now) const {
    return state_ == State::Connecting && now - attemptStarted_ > ANSWER_WAIT;
  }

  // An attempt began.
  void connecting(Time now);
  // The broker took the connection; `held` readings are to be delivered,
  // `dropped` of the oldest were dropped while it was away.
  void connected(Time now, size_t held, long dropped);
  // The attempt failed, or the connection was lost, for `reason`: an
  // outage, the next attempt after the pause.
  void failed(Time now, const std::string &reason);
  // The broker refused the run (its login, its certificate): trying again
  // would get the same answer, so nothing more is tried.
  void refused(const std::string &reason);
  // The run is ending: a broker that is away is tried at once, then after
  // each FIRST_RETRY, while the held readings may still wait.
  void stopping(Time now);

  bool ever_connected() const { return everConnected_; }

 private:
  std::string broker_;
  std::string prefix_;
  size_t queueLimit_;
  Report report_;
  State state_ = State::Down;
  Time nextAttempt_{};
  Time attemptStarted_{};
  Time outageStart_{};
  std::chrono::seconds retry_ = FIRST_RETRY;
  bool outage_ = false;
  bool everConnected_ = false;
  bool stopping_ = false;
};

// "1 reading", "3 readings".
std::string readings_text(size_t count);

}  // namespace dhtread

#endif
