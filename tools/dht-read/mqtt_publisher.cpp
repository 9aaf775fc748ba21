// The MQTT sink over Debian's libmosquitto. One thread of its own keeps the
// connection: it connects, reconnects with a growing pause (MqttLink), and
// hands the broker the held readings; the logging loop only queues them, so
// a slow or absent broker never delays a reading.
//
// The broker is not trusted with this process's memory: libmosquitto 2.0
// sets no bound on what a client receives (a PUBLISH may declare 256 MB, and
// QoS 2 messages that are never released are kept), so the connection
// subscribes to Home Assistant's status topic alone, takes any other
// message as a broken connection, and drops a connection on which the
// broker sent more than a publisher is ever sent (acknowledgements, ping
// answers, a status now and then). What libmosquitto held goes with it.
// Within one turn of its loop libmosquitto reads all that keeps arriving,
// though (a broker on the same machine outruns it), and it takes a
// PUBLISH's declared size from the heap at once: the process's data is
// therefore limited too (RLIMIT_DATA), so that such an allocation fails
// and the connection with it, not the Pi.
#include <linux/tcp.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "exit_status.h"
#include "log_line.h"
#include "mqtt_credentials.h"
#include "mqtt_health.h"
#include "mqtt_identity.h"
#include "mqtt_link.h"
#include "mqtt_queue.h"
#include "mqtt_sink.h"
#include "mqtt_tls_files.h"
#include "mqtt_url.h"
#include "output_format.h"
#include "service_notify.h"

namespace dhtread {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int QOS_AT_MOST_ONCE = 0;
constexpr int QOS_AT_LEAST_ONCE = 1;
// The name of the login among a service's systemd credentials.
constexpr const char *SYSTEMD_CREDENTIAL = "mqtt-credentials";
// The broker takes a client for gone after one and a half of these silent.
constexpr int KEEPALIVE_S = 30;
// How long the connection's thread waits on its socket at a time: how soon
// it sees a new reading or the end of the run.
constexpr int SOCKET_WAIT_MS = 100;
// At the end of a run, how long held readings may still wait for the broker,
// and then how long the "offline" message may take.
constexpr std::chrono::seconds DELIVERY_WAIT{10};
constexpr std::chrono::seconds OFFLINE_WAIT{2};
// Readings handed to libmosquitto and not yet acknowledged, at most: the
// rest wait in the run's own bounded queue, so that a broker that never
// acknowledges makes neither grow.
constexpr size_t READINGS_IN_FLIGHT = 10;
// What a broker may send on one connection before it is taken for broken:
// a start, then per message published its acknowledgement (4 bytes) with
// room to spare, and per 10 s connected a ping's answer (2 bytes per
// KEEPALIVE_S) with room too. libmosquitto keeps at most about 20 times
// what it receives (a QoS 2 message of a few bytes costs it a few hundred).
constexpr long BROKER_BYTES_FIRST = 64L * 1024;
constexpr long BROKER_BYTES_PER_PUBLISH = 16;
constexpr long BROKER_BYTES_PER_10_S = 1;
// The socket's receive buffer: what one turn of the loop can take in before
// the count above is looked at again.
constexpr int RECEIVE_BUFFER_BYTES = 32 * 1024;

// The process's data (heap, thread stacks) at most: dht-read publishing to
// a broker uses about 15 MB of it (most of it the connection thread's
// stack, reserved, not used); each reading held takes well under 1 kB.
constexpr rlim_t DATA_LIMIT_BASE_BYTES = rlim_t{64} * 1024 * 1024;
constexpr rlim_t DATA_LIMIT_PER_HELD_READING_BYTES = 1024;

// Lowers RLIMIT_DATA to what the run can need (never raises it). Not under
// the sanitizers, whose shadow memory counts as data.
void limit_process_data(size_t queueLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static_cast<void>(queueLimit);
#else
  const rlim_t limit = DATA_LIMIT_BASE_BYTES + DATA_LIMIT_PER_HELD_READING_BYTES * queueLimit;
  struct rlimit current;
  if (getrlimit(RLIMIT_DATA, &current) == 0 &&
      (current.rlim_cur == RLIM_INFINITY || current.rlim_cur > limit)) {
    current.rlim_cur = limit;
    setrlimit(RLIMIT_DATA, &current);
  }
#endif
}

// What the broker has sent on the connection `fd`, in bytes, or -1 where
// the kernel does not count it.
long bytes_received(int fd) {
  struct tcp_info info;
  std::memset(&info, 0, sizeof info);
  socklen_t size = sizeof info;
  if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return -1;
  }
  return static_cast<long>(info.tcpi_bytes_received);
}

// The health of one sensor, and what of it the broker has.
struct HealthSlot {
  SensorSpec sensor;
  SensorHealth health;
  bool unsent = false;  // changed since it was last handed over
  int inFlight = 0;     // the message id handed over, not acknowledged
};

class Connection {
 public:
  Connection(const MqttUrl &url, const MqttSettings &settings, const MqttCredentials &login,
             const MqttNames &names, const std::vector<SensorSpec> &sensors)
      : url_(url),
        settings_(settings),
        login_(login),
        names_(names),
        sensors_(copy_of(sensors)),
        broker_(broker_name(url)),
        link_(broker_, names.prefix, settings.queueLimit,
              [](LogPriority priority, const std::string &text) {
                log_line(priority, "dht-read: " + text);
              }),
        queue_(settings.queueLimit) {
    for (const SensorSpec &sensor : sensors_) {
      health_.push_back({sensor, {}, false, 0});
    }
  }

  ~Connection() {
    if (mosquitto_ != nullptr) {
      mosquitto_destroy(mosquitto_);
    }
  }

  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Sets the client up once here, so that a refused setting stops the run
  // before any reading.
  bool set_up(std::string *error) {
    mosquitto_ = mosquitto_new(names_.clientId.c_str(), true, this);
    if (mosquitto_ == nullptr) {
      *error = std::string("MQTT: ") + std::strerror(errno);
      return false;
    }
    *error = configure();
    return error->empty();
  }

  // From the logging loop. False once the broker has refused the run.
  bool publish(const ReadOutcome &outcome, const std::string &record) {
    const SensorSpec sensor{outcome.type, outcome.pin};
    MqttMessage message;
    message.topic = state_topic(names_.prefix, sensor);
    message.payload = record;
    bool firstDrop = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (refused_) {
        return false;
      }
      if (queue_.push(message)) {
        ++dropped_;
        firstDrop = droppedInOutage_++ == 0;
      }
      for (HealthSlot &slot : health_) {
        if (slot.sensor.pin == outcome.pin) {
          slot.health.note(outcome);
          slot.unsent = true;
        }
      }
    }
    if (firstDrop) {
      log_line(LogPriority::Warning,
               "dht-read: MQTT: " + readings_text(queue_.limit()) +
                   " held, the most --mqtt-queue allows: dropping the oldest from now on");
    }
    return true;
  }

  bool refused() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

  bool removal_done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return removalDone_;
  }

  // Asks run() to end; true if it did in time. Then says what is left.
  bool finish() {
    set_stopping();
    // A connection attempt can block (a name lookup, a connect to a host that
    // does not answer): the run does not wait for it beyond its time.
    const Clock::time_point until =
        Clock::now() + DELIVERY_WAIT + OFFLINE_WAIT + std::chrono::seconds(3);
    bool ended = false;
    bool refused = false;
    bool unacknowledged = false;
    size_t undelivered = 0;
    long dropped = 0;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended = finished_;
        refused = refused_;
        unacknowledged = upAtEnd_;
        undelivered = queue_.size();
        dropped = dropped_;
      }
      if (ended || Clock::now() >= until) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(SOCKET_WAIT_MS / 5));
    }
    if (undelivered > 0) {
      log_line(LogPriority::Warning, "dht-read: MQTT: " + readings_text(undelivered) +
                                         " not delivered: the broker at " + broker_ +
                                         (refused          ? " refused the run"
                                          : unacknowledged ? " did not acknowledge them"
                                                           : " was away"));
    }
    if (dropped > 0) {
      log_line(LogPriority::Warning,
               "dht-read: MQTT: " + readings_text(static_cast<size_t>(dropped)) +
                   " dropped in all (--mqtt-queue " + std::to_string(queue_.limit()) + ")");
    }
    return ended;
  }

  // The connection's thread: connects, delivers, reconnects until finish().
  void run() {
    Clock::time_point deliveryDeadline{};
    for (;;) {
      bool stopping = false;
      bool settled = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
        settled = queue_.size() == 0 && health_settled() && controlIds_.empty() &&
                  (!settings_.remove || removalDone_);
      }
      const Clock::time_point now = Clock::now();
      if (stopping && deliveryDeadline == Clock::time_point{}) {
        deliveryDeadline = now + DELIVERY_WAIT;
        link_.stopping(now);
      }
      if (link_.state() == MqttLink::State::Refused) {
        break;
      }
      if (stopping && (settled || now >= deliveryDeadline)) {
        if (link_.state() == MqttLink::State::Up) {
          say_goodbye();
        }
        break;
      }
      if (link_.state() == MqttLink::State::Down) {
        if (link_.attempt_due(now)) {
          try_connect();
        } else {
          // Until the next attempt, looking out for the end of the run.
          std::this_thread::sleep_for(std::chrono::milliseconds(SOCKET_WAIT_MS));
        }
        continue;
      }
      if (link_.state() == MqttLink::State::Up) {
        send_held();
      }
      const int code = mosquitto_loop(mosquitto_, SOCKET_WAIT_MS, 1);
      after_loop();
      check_connection(code);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    upAtEnd_ = link_.state() == MqttLink::State::Up;
    finished_ = true;
  }

 private:
  // Copied one by one: a copy of the whole vector would make the program
  // need a newer C++ runtime than the oldest system it is for.
  static std::vector<SensorSpec> copy_of(const std::vector<SensorSpec> &sensors) {
    std::vector<SensorSpec> copy;
    for (const SensorSpec &sensor : sensors) {
      copy.push_back(sensor);
    }
    return copy;
  }

  void set_stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }

  bool controls_settled() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return controlIds_.empty();
  }

  // With mutex_ held.
  bool health_settled() const {
    for (const HealthSlot &slot : health_) {
      if (slot.unsent || slot.inFlight != 0) {
        return false;
      }
    }
    return true;
  }

  // The client's settings, afresh for each connection (mosquitto_reinitialise
  // forgets them): what a connection held goes with it, and the queue, not the
  // client, decides what is sent again.
  std::string configure() {
    mosquitto_int_option(mosquitto_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Everything goes out at once: what is unacknowledged is bounded here
    // (READINGS_IN_FLIGHT, a health per sensor, one connection's messages),
    // and libmosquitto's own limit of 20 would hold the readings back behind
    // the discovery of a broker that never acknowledges.
    mosquitto_int_option(mosquitto_, MOSQ_OPT_SEND_MAXIMUM, UINT16_MAX);
    const std::string availability = availability_topic(names_.prefix);
    if (!settings_.remove &&
        mosquitto_will_set(mosquitto_, availability.c_str(), static_cast<int>(strlen(MQTT_OFFLINE)),
                           MQTT_OFFLINE, QOS_AT_LEAST_ONCE, true) != MOSQ_ERR_SUCCESS) {
      return "MQTT: the topic prefix '" + names_.prefix + "' is not a valid topic";
    }
    if (!login_.username.empty() &&
        mosquitto_username_pw_set(mosquitto_, login_.username.c_str(),
                                  login_.password.empty() ? nullptr : login_.password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
      return "MQTT: the user name or password is not valid UTF-8";
    }
    if (url_.tls) {
      const char *ca = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
      const char *cert = settings_.certFile.empty() ? nullptr : settings_.certFile.c_str();
      const char *key = settings_.keyFile.empty() ? nullptr : settings_.keyFile.c_str();
      if (ca == nullptr) {
        mosquitto_int_option(mosquitto_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      }
      if ((ca != nullptr || cert != nullptr) &&
          mosquitto_tls_set(mosquitto_, ca, nullptr, cert, key, nullptr) != MOSQ_ERR_SUCCESS) {
        return "MQTT: the TLS files cannot be used";
      }
    }
    mosquitto_connect_callback_set(mosquitto_, [](struct mosquitto *, void *self, int code) {
      static_cast<Connection *>(self)->on_connect(code);
    });
    mosquitto_publish_callback_set(mosquitto_, [](struct mosquitto *, void *self, int id) {
      static_cast<Connection *>(self)->acknowledged_.push_back(id);
    });
    mosquitto_message_callback_set(
        mosquitto_, [](struct mosquitto *, void *self, const struct mosquitto_message *message) {
          static_cast<Connection *>(self)->on_message(*message);
        });
    mosquitto_log_callback_set(mosquitto_,
                               [](struct mosquitto *, void *self, int level, const char *text) {
                                 // The library's own account of a failure (a certificate refused),
                                 // to say why a connection ended.
                                 if (level == MOSQ_LOG_ERR) {
                                   static_cast<Connection *>(self)->lastLibraryError_ = text;
                                 }
                               });
    return "";
  }

  // The callbacks run with the client's own locks held: they only note what
  // happened; what takes mutex_ (the queue, the counts) or publishes waits
  // until mosquitto_loop has returned, so that the locks are always taken
  // in one order, mutex_ first.
  void on_connect(int code) {
    // MQTT 3.1.1's answers: 3 is "server unavailable", an outage; the others
    // (protocol, client id, login, authorisation) are the broker's refusal,
    // but only as the answer to a connection: a second one is garbage.
    if (code != 0 && link_.state() == MqttLink::State::Up) {
      lostReason_ = "the broker answered a connection twice";
    } else if (code == 3) {
      lostReason_ = std::string("the broker answered: ") + mosquitto_connack_string(code);
    } else if (code != 0) {
      refusal_ = std::string("refused the connection: ") + mosquitto_connack_string(code);
    } else {
      connectedNow_ = true;
    }
  }

  void on_message(const struct mosquitto_message &message) {
    const std::string topic = message.topic != nullptr ? message.topic : "";
    if (topic != statusTopic_) {
      // Nothing else is subscribed: the broker sends what no one asked for.
      lostReason_ = "the broker sent a message on '" + topic.substr(0, 80) +
                    "', which this run did not subscribe to";
      return;
    }
    // Home Assistant's birth message (never retained: a retained "online"
    // tells nothing new at a connection, which sends the discovery anyway).
    const std::string payload(
        static_cast<const char *>(message.payload),
        message.payload != nullptr ? static_cast<size_t>(message.payloadlen) : 0);
    if (!message.retain && payload == MQTT_ONLINE) {
      homeAssistantOnline_ = true;
    }
  }

  void after_loop() {
    std::vector<int> acknowledged;
    acknowledged.swap(acknowledged_);
    size_t held = 0;
    long dropped = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const int id : acknowledged) {
        if (controlIds_.erase(id) == 0) {
          queue_.acknowledge(id);
        }
        for (HealthSlot &slot : health_) {
          if (slot.inFlight == id) {
            slot.inFlight = 0;
          }
        }
      }
      if (settings_.remove && connectionsMade_ > 0 && controlIds_.empty()) {
        removalDone_ = true;
      }
      held = queue_.size();
      dropped = droppedInOutage_;
      if (connectedNow_) {
        droppedInOutage_ = 0;
        for (HealthSlot &slot : health_) {
          slot.inFlight = 0;
          slot.unsent = slot.health.payload() != SensorHealth().payload();
        }
      }
    }
    if (connectedNow_) {
      connectedNow_ = false;
      connected(held, dropped);
    } else if (homeAssistantOnline_ && controls_settled()) {
      // (Once the last discovery is acknowledged: a broker repeating
      // "online" cannot pile them up.)
      homeAssistantOnline_ = false;
      // Home Assistant (re)started: it has forgotten the entities unless the
      // broker kept their discovery, and wants them again.
      publish_control(connection_messages(names_, sensors_, false));
      const std::lock_guard<std::mutex> lock(mutex_);
      for (HealthSlot &slot : health_) {
        slot.unsent = slot.unsent || slot.health.payload() != SensorHealth().payload();
      }
    }
  }

  void connected(size_t held, long dropped) {
    const int fd = mosquitto_socket(mosquitto_);
    const int receiveBuffer = RECEIVE_BUFFER_BYTES;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (settings_.remove) {
      publish_control(removal_messages(names_, sensors_, true));
    } else {
      statusTopic_ = home_assistant_status_topic(names_);
      mosquitto_subscribe(mosquitto_, nullptr, statusTopic_.c_str(), QOS_AT_MOST_ONCE);
      // The run's availability and the discovery messages, at each
      // connection: a broker without persistence has forgotten them.
      publish_control(connection_messages(names_, sensors_, connectionsMade_ == 0));
    }
    ++connectionsMade_;
    link_.connected(Clock::now(), held, dropped);
    first_try_done();
    service_status_broker("MQTT: publishing to " + broker_);
  }

  // The service is ready once the first connection attempt has an outcome.
  void first_try_done() {
    if (!firstTryDone_) {
      firstTryDone_ = true;
      service_connection_tried(true);
    }
  }

  void publish_control(const std::vector<MqttMessage> &messages) {
    for (const MqttMessage &message : messages) {
      int id = 0;
      if (mosquitto_publish(mosquitto_, &id, message.topic.c_str(),
                            static_cast<int>(message.payload.size()), message.payload.data(),
                            QOS_AT_LEAST_ONCE, message.retain) == MOSQ_ERR_SUCCESS) {
        const std::lock_guard<std::mutex> lock(mutex_);
        controlIds_.insert(id);
        ++publishedOnConnection_;
      }
    }
  }

  // After each turn of the loop: whether the connection still holds.
  void check_connection(int code) {
    const Clock::time_point now = Clock::now();
    if (!refusal_.empty()) {
      refuse(refusal_);
    } else if (code == MOSQ_ERR_TLS &&
               lastLibraryError_.find("certificate verify failed") != std::string::npos) {
      refuse("its certificate failed the check: " + lastLibraryError_);
    } else if (!lostReason_.empty()) {
      lost(lostReason_);
    } else if (code == MOSQ_ERR_NOMEM) {
      lost("the broker sent a packet larger than this run takes");
    } else if (code != MOSQ_ERR_SUCCESS) {
      lost(code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_NO_CONN ? "the connection was lost"
                                                                  : error_text(code));
    } else if (link_.answer_overdue(now)) {
      lost("no answer to the connection");
    } else {
      const long received = bytes_received(mosquitto_socket(mosquitto_));
      const long seconds = static_cast<long>(
          std::chrono::duration_cast<std::chrono::seconds>(now - connectedAt_).count());
      const long allowed = BROKER_BYTES_FIRST + BROKER_BYTES_PER_PUBLISH * publishedOnConnection_ +
                           BROKER_BYTES_PER_10_S * (seconds / 10);
      if (received > allowed) {
        lost("the broker sent " + std::to_string(received) +
             " bytes, far more than a publisher is sent");
      }
    }
  }

  // The broker refused the run: said once, the run stopped, nothing retried.
  void refuse(const std::string &reason) {
    link_.refused(reason);
    firstTryDone_ = true;
    service_connection_tried(false);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      refused_ = true;
    }
    mosquitto_disconnect(mosquitto_);
    // The logging loop waits for its next reading or a stop signal (a
    // removal has no loop: it waits for this thread).
    if (!settings_.remove) {
      kill(getpid(), SIGTERM);
    }
  }

  // The connection is gone, or never came: the link says so once per
  // outage and sets the next attempt. What libmosquitto held goes now.
  void lost(const std::string &reason) {
    lostReason_.clear();
    link_.failed(Clock::now(), reason);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.resend_all();
      controlIds_.clear();
      for (HealthSlot &slot : health_) {
        if (slot.inFlight != 0) {
          slot.inFlight = 0;
          slot.unsent = true;
        }
      }
    }
    mosquitto_reinitialise(mosquitto_, names_.clientId.c_str(), true, this);
    first_try_done();
    service_status_broker("MQTT: " + broker_ + " away (" + reason + "), readings held");
  }

  std::string error_text(int code) const {
    if (!lastLibraryError_.empty()) {
      return lastLibraryError_;
    }
    if (code == MOSQ_ERR_ERRNO) {
      return std::strerror(errno);
    }
    // libmosquitto's sentences end in a full stop; the messages go on.
    std::string text = mosquitto_strerror(code);
    if (!text.empty() && text.back() == '.') {
      text.pop_back();
    }
    return text;
  }

  void try_connect() {
    const Clock::time_point now = Clock::now();
    if (mosquitto_reinitialise(mosquitto_, names_.clientId.c_str(), true, this) !=
        MOSQ_ERR_SUCCESS) {
      lost("the MQTT client could not be set up");
      return;
    }
    const std::string problem = configure();
    if (!problem.empty()) {
      lost(problem);
      return;
    }
    lastLibraryError_.clear();
    refusal_.clear();
    lostReason_.clear();
    link_.connecting(now);
    // The broker's bytes count from here: before its answer too.
    connectedAt_ = now;
    publishedOnConnection_ = 0;
    const int code = mosquitto_connect(mosquitto_, url_.host.c_str(), url_.port, KEEPALIVE_S);
    if (code != MOSQ_ERR_SUCCESS) {
      check_connection(code);
      if (link_.state() == MqttLink::State::Connecting) {
        lost(error_text(code));
      }
    }
  }

  // Hands the connection the held readings it does not have yet, up to
  // READINGS_IN_FLIGHT, and each sensor's health that changed (one at a time).
  void send_held() {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (queue_.in_flight() < READINGS_IN_FLIGHT) {
      const MqttMessage *message = queue_.next_unsent();
      if (message == nullptr) {
        break;
      }
      int id = 0;
      if (mosquitto_publish(mosquitto_, &id, message->topic.c_str(),
                            static_cast<int>(message->payload.size()), message->payload.data(),
                            QOS_AT_LEAST_ONCE, message->retain) != MOSQ_ERR_SUCCESS) {
        return;
      }
      queue_.mark_sent(id);
      ++publishedOnConnection_;
    }
    for (HealthSlot &slot : health_) {
      if (!slot.unsent || slot.inFlight != 0) {
        continue;
      }
      const std::string topic = health_topic(names_.prefix, slot.sensor);
      const std::string payload = slot.health.payload();
      int id = 0;
      if (mosquitto_publish(mosquitto_, &id, topic.c_str(), static_cast<int>(payload.size()),
                            payload.data(), QOS_AT_LEAST_ONCE, true) == MOSQ_ERR_SUCCESS) {
        slot.inFlight = id;
        slot.unsent = false;
        ++publishedOnConnection_;
      }
    }
  }

  // Ends the run's connection: "offline" retained, as the will would say
  // (a removal has cleared the availability instead).
  void say_goodbye() {
    if (!settings_.remove) {
      int offlineId = 0;
      acknowledged_.clear();
      if (mosquitto_publish(mosquitto_, &offlineId, availability_topic(names_.prefix).c_str(),
                            static_cast<int>(strlen(MQTT_OFFLINE)), MQTT_OFFLINE, QOS_AT_LEAST_ONCE,
                            true) == MOSQ_ERR_SUCCESS) {
        const Clock::time_point until = Clock::now() + OFFLINE_WAIT;
        while (std::find(acknowledged_.begin(), acknowledged_.end(), offlineId) ==
                   acknowledged_.end() &&
               Clock::now() < until &&
               mosquitto_loop(mosquitto_, SOCKET_WAIT_MS, 1) == MOSQ_ERR_SUCCESS) {
        }
      }
    }
    mosquitto_disconnect(mosquitto_);
  }

  const MqttUrl url_;
  const MqttSettings settings_;
  const MqttCredentials login_;
  const MqttNames names_;
  const std::vector<SensorSpec> sensors_;
  const std::string broker_;
  struct mosquitto *mosquitto_ = nullptr;

  // Shared with the logging loop.
  // The waits are short sleeps rather than a condition variable's timed
  // wait, which would make the program need a newer C library
  // (pthread_cond_clockwait) than the oldest system it is for.
  std::mutex mutex_;
  MqttLink link_;  // the connection's thread's alone
  MqttQueue queue_;
  std::vector<HealthSlot> health_;
  std::set<int> controlIds_;  // availability, discovery, removals not acknowledged
  bool stopping_ = false;
  bool finished_ = false;
  bool refused_ = false;
  bool upAtEnd_ = false;  // connected when the run ended
  bool removalDone_ = false;
  long dropped_ = 0;
  long droppedInOutage_ = 0;

  // The connection's thread's own.
  int connectionsMade_ = 0;
  Clock::time_point connectedAt_{};
  long publishedOnConnection_ = 0;
  std::string statusTopic_;
  // Set by the callbacks during a turn of the loop.
  std::string refusal_;
  std::string lostReason_;
  bool firstTryDone_ = false;
  bool connectedNow_ = false;
  bool homeAssistantOnline_ = false;
  std::vector<int> acknowledged_;
  std::string lastLibraryError_;
};

// The sink the logging loop holds, with the connection's thread. A thread
// still stuck in a connection attempt at the end of the run is left behind
// with its connection, which is then never freed: the process is ending.
class MosquittoSink final : public ReadingSink {
 public:
  MosquittoSink(std::unique_ptr<Connection> connection, bool removal)
      : connection_(std::move(connection)), removal_(removal) {
    if (!removal_) {
      service_expect_connection();
    }
    // The thread takes no signal: SIGINT and SIGTERM stay the logging loop's.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    Connection *running = connection_.get();
    thread_ = std::thread([running] { running->run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~MosquittoSink() override { end(); }
  MosquittoSink(const MosquittoSink &) = delete;
  MosquittoSink &operator=(const MosquittoSink &) = delete;

  bool take(const ReadOutcome &outcome) override {
    return connection_->publish(outcome, formatter_for(OutputFormat::Json).record(outcome));
  }

  void end() override {
    if (!thread_.joinable()) {
      return;
    }
    if (connection_->finish()) {
      thread_.join();
      refused_ = connection_->refused();
      removed_ = connection_->removal_done();
    } else {
      thread_.detach();
      static_cast<void>(connection_.release());
    }
  }

  int stop_status() const override {
    if (refused_) {
      return EXIT_BROKER_REFUSED;
    }
    return removal_ && !removed_ ? EXIT_READ_FAILED : 0;
  }

  std::string stop_reason() const override {
    if (refused_) {
      return "the MQTT broker refused the run";
    }
    return removal_ && !removed_ ? "the MQTT broker was away: nothing removed" : "";
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::thread thread_;
  bool removal_;
  bool refused_ = false;
  bool removed_ = false;
};

// --mqtt-credentials, or else the credential of that name that systemd hands
// a service (LoadCredential=mqtt-credentials:...) in $CREDENTIALS_DIRECTORY.
std::string credentials_file(const MqttSettings &settings) {
  if (!settings.credentialsFile.empty()) {
    return settings.credentialsFile;
  }
  const char *directory = std::getenv("CREDENTIALS_DIRECTORY");
  if (directory == nullptr || directory[0] != '/') {
    return "";
  }
  const std::string path = std::string(directory) + "/" + SYSTEMD_CREDENTIAL;
  return access(path.c_str(), F_OK) == 0 ? path : "";
}

}  // namespace

bool mqtt_built_in() { return true; }

const char *mqtt_missing_text() { return ""; }

std::unique_ptr<ReadingSink> open_mqtt_sink(const MqttSettings &settings,
                                            const std::vector<SensorSpec> &sensors,
                                            std::string *error, int *status) {
  *status = EXIT_USAGE;
  MqttUrl url;
  if (!parse_mqtt_url(settings.url, &url, error)) {
    return nullptr;
  }
  for (const char *option : {"--mqtt-ca", "--mqtt-cert", "--mqtt-key"}) {
    const bool given = std::strcmp(option, "--mqtt-ca") == 0     ? !settings.caFile.empty()
                       : std::strcmp(option, "--mqtt-cert") == 0 ? !settings.certFile.empty()
                                                                 : !settings.keyFile.empty();
    if (given && !url.tls) {
      *error = std::string(option) + " goes with an mqtts:// URL";
      return nullptr;
    }
  }
  if (settings.certFile.empty() != settings.keyFile.empty()) {
    *error = "--mqtt-cert and --mqtt-key go together: the client's certificate and its key";
    return nullptr;
  }
  *status = EXIT_MQTT_FILE_REFUSED;
  const struct {
    const char *option;
    const std::string &path;
    PemKind kind;
  } tlsFiles[] = {{"--mqtt-ca", settings.caFile, PemKind::Certificates},
                  {"--mqtt-cert", settings.certFile, PemKind::Certificates},
                  {"--mqtt-key", settings.keyFile, PemKind::PrivateKey}};
  for (const auto &file : tlsFiles) {
    if (!file.path.empty()) {
      *error = tls_file_problem(file.option, file.path, file.kind);
      if (!error->empty()) {
        return nullptr;
      }
    }
  }
  MqttCredentials login;
  const std::string credentialsFile = credentials_file(settings);
  if (!credentialsFile.empty() && !read_mqtt_credentials(credentialsFile, &login, error)) {
    return nullptr;
  }
  *status = EXIT_USAGE;
  std::string warning;
  const MqttNames names = mqtt_names(settings, &warning);
  if (!warning.empty()) {
    log_line(LogPriority::Warning, "dht-read: " + warning);
  }
  const std::string prefixProblem = topic_prefix_problem(names.prefix);
  if (!prefixProblem.empty()) {
    *error = "--mqtt-prefix: " + prefixProblem;
    return nullptr;
  }
  limit_process_data(settings.queueLimit);
  // Once per process (dht-read opens one sink).
  static const int LIBRARY_INITIALISED = mosquitto_lib_init();
  static_cast<void>(LIBRARY_INITIALISED);
  auto connection = std::make_unique<Connection>(url, settings, login, names, sensors);
  if (!connection->set_up(error)) {
    return nullptr;
  }
  return std::make_unique<MosquittoSink>(std::move(connection), settings.remove);
}

}  // namespace dhtread
