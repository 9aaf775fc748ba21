// The MQTT sink over Debian's libmosquitto. One thread of its own keeps the
// connection: it connects, reconnects with a growing pause, and hands the
// broker the held readings; the logging loop only queues them, so a slow or
// absent broker never delays a reading.
#include <mosquitto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "mqtt_credentials.h"
#include "mqtt_queue.h"
#include "mqtt_sink.h"
#include "mqtt_url.h"
#include "output_format.h"
#include "service_notify.h"

namespace dhtread {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int QOS_AT_LEAST_ONCE = 1;
// The name of the login among a service's systemd credentials.
constexpr const char *SYSTEMD_CREDENTIAL = "mqtt-credentials";
// The broker takes a client for gone after one and a half of these silent.
constexpr int KEEPALIVE_S = 30;
// How long the connection's thread waits on its socket at a time: how soon
// it sees a new reading or the end of the run.
constexpr int SOCKET_WAIT_MS = 100;
// Reconnecting: the first pause, doubled after each failure up to the last.
constexpr std::chrono::seconds FIRST_RETRY{1};
constexpr std::chrono::seconds LONGEST_RETRY{60};
// A broker that took the connection but has not answered it in this long is
// taken for away.
constexpr std::chrono::seconds CONNACK_WAIT{15};
// At the end of a run, how long held readings may still wait for the broker,
// and then how long the "offline" message may take.
constexpr std::chrono::seconds DELIVERY_WAIT{10};
constexpr std::chrono::seconds OFFLINE_WAIT{2};

// "1 reading", "3 readings".
std::string readings(size_t count) {
  return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

long whole_seconds(Clock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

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
        queue_(settings.queueLimit) {}

  ~Connection() {
    if (mosquitto_ != nullptr) {
      mosquitto_destroy(mosquitto_);
    }
  }

  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Sets the client up once here, so that a refused setting (an unreadable
  // CA file) stops the run before any reading.
  bool set_up(std::string *error) {
    mosquitto_ = mosquitto_new(nullptr, true, this);
    if (mosquitto_ == nullptr) {
      *error = std::string("MQTT: ") + std::strerror(errno);
      return false;
    }
    *error = configure();
    return error->empty();
  }

  void publish(const SensorSpec &sensor, const std::string &record) {
    MqttMessage message;
    message.topic = state_topic(names_.prefix, sensor);
    message.payload = record;
    bool firstDrop = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.push(message)) {
        ++dropped_;
        firstDrop = droppedInOutage_++ == 0;
      }
    }
    if (firstDrop) {
      std::fprintf(stderr,
                   "dht-read: MQTT: %s held, the most --mqtt-queue allows: dropping the oldest "
                   "from now on\n",
                   readings(queue_.limit()).c_str());
    }
  }

  // Asks run() to end; true if it did in time. Then says what is left.
  bool finish() {
    set_stopping();
    // A connection attempt can block (a name lookup, a connect to a host that
    // does not answer): the run does not wait for it beyond its time.
    const Clock::time_point until =
        Clock::now() + DELIVERY_WAIT + OFFLINE_WAIT + std::chrono::seconds(3);
    bool ended = false;
    size_t undelivered = 0;
    long dropped = 0;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended = finished_;
        undelivered = queue_.size();
        dropped = dropped_;
      }
      if (ended || Clock::now() >= until) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(SOCKET_WAIT_MS / 5));
    }
    if (undelivered > 0) {
      std::fprintf(stderr, "dht-read: MQTT: %s not delivered: the broker at %s was away\n",
                   readings(undelivered).c_str(), broker_.c_str());
    }
    if (dropped > 0) {
      std::fprintf(stderr, "dht-read: MQTT: %s dropped in all (--mqtt-queue %zu)\n",
                   readings(static_cast<size_t>(dropped)).c_str(), queue_.limit());
    }
    return ended;
  }

  // The connection's thread: connects, delivers, reconnects until finish().
  void run() {
    Clock::time_point deliveryDeadline{};
    for (;;) {
      bool stopping = false;
      size_t held = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
        held = queue_.size();
      }
      if (stopping && deliveryDeadline == Clock::time_point{}) {
        deliveryDeadline = Clock::now() + DELIVERY_WAIT;
        // A broker that is away gets tried again at once, then each second.
        nextAttempt_ = Clock::now();
        retry_ = FIRST_RETRY;
      }
      const bool timeUp = stopping && Clock::now() >= deliveryDeadline;
      if (stopping && (held == 0 || timeUp)) {
        if (link_ == Link::Up) {
          say_offline();
        }
        break;
      }
      if (link_ == Link::Down) {
        if (Clock::now() >= nextAttempt_) {
          try_connect();
          if (stopping) {
            retry_ = FIRST_RETRY;
          }
        } else {
          // Until the next attempt, looking out for the end of the run.
          std::this_thread::sleep_for(std::chrono::milliseconds(SOCKET_WAIT_MS));
        }
        continue;
      }
      if (link_ == Link::Up) {
        send_held();
      }
      const int code = mosquitto_loop(mosquitto_, SOCKET_WAIT_MS, 1);
      after_loop();
      if (!refusal_.empty()) {
        lost(refusal_);
      } else if (code != MOSQ_ERR_SUCCESS) {
        lost(code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_NO_CONN ? "the connection was lost"
                                                                    : error_text(code));
      } else if (link_ == Link::Connecting && Clock::now() - connectStarted_ > CONNACK_WAIT) {
        lost("no answer to the connection");
      }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }

 private:
  enum class Link { Down, Connecting, Up };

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

  // The client's settings, afresh for each connection (mosquitto_reinitialise
  // forgets them): what a connection held goes with it, and the queue, not the
  // client, decides what is sent again.
  std::string configure() {
    mosquitto_int_option(mosquitto_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const std::string availability = availability_topic(names_.prefix);
    if (mosquitto_will_set(mosquitto_, availability.c_str(), static_cast<int>(strlen(MQTT_OFFLINE)),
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
      if (settings_.caFile.empty()) {
        mosquitto_int_option(mosquitto_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      } else if (mosquitto_tls_set(mosquitto_, settings_.caFile.c_str(), nullptr, nullptr, nullptr,
                                   nullptr) != MOSQ_ERR_SUCCESS) {
        return "--mqtt-ca " + settings_.caFile + ": cannot be read";
      }
    }
    mosquitto_connect_callback_set(mosquitto_, [](struct mosquitto *, void *self, int code) {
      static_cast<Connection *>(self)->on_connect(code);
    });
    mosquitto_publish_callback_set(mosquitto_, [](struct mosquitto *, void *self, int id) {
      static_cast<Connection *>(self)->on_publish(id);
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

  void on_connect(int code) {
    if (code != 0) {
      refusal_ = std::string("refused the connection: ") + mosquitto_connack_string(code);
      return;
    }
    link_ = Link::Up;
    retry_ = FIRST_RETRY;
    connectedNow_ = true;
  }

  // The callbacks run with the client's own locks held: what takes mutex_
  // (the queue, the counts) or publishes waits until mosquitto_loop has
  // returned, so that the locks are always taken in one order, mutex_ first.
  void after_loop() {
    std::vector<int> acknowledged;
    acknowledged.swap(acknowledged_);
    size_t held = 0;
    long dropped = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const int id : acknowledged) {
        queue_.acknowledge(id);
      }
      held = queue_.size();
      dropped = droppedInOutage_;
      if (connectedNow_) {
        droppedInOutage_ = 0;
      }
    }
    if (!connectedNow_) {
      return;
    }
    connectedNow_ = false;
    // The run's availability and the discovery messages, at each connection:
    // a broker without persistence has forgotten them.
    const std::string availability = availability_topic(names_.prefix);
    mosquitto_publish(mosquitto_, nullptr, availability.c_str(),
                      static_cast<int>(strlen(MQTT_ONLINE)), MQTT_ONLINE, QOS_AT_LEAST_ONCE, true);
    for (const SensorSpec &sensor : sensors_) {
      for (const MqttMessage &message : discovery_messages(names_, sensor)) {
        mosquitto_publish(mosquitto_, nullptr, message.topic.c_str(),
                          static_cast<int>(message.payload.size()), message.payload.data(),
                          QOS_AT_LEAST_ONCE, message.retain);
      }
    }
    if (outage_) {
      std::string line = "dht-read: MQTT broker " + broker_ + ": connected again after " +
                         std::to_string(whole_seconds(Clock::now() - outageStart_)) + " s, " +
                         readings(held) + " to deliver";
      if (dropped > 0) {
        line += ", " + std::to_string(dropped) + " of the oldest dropped";
      }
      std::fprintf(stderr, "%s\n", line.c_str());
    } else if (!everConnected_) {
      std::fprintf(stderr, "dht-read: MQTT broker %s: connected, publishing to %s/\n",
                   broker_.c_str(), names_.prefix.c_str());
    }
    outage_ = false;
    everConnected_ = true;
    first_try_done();
    service_status_broker("MQTT: publishing to " + broker_);
  }

  void on_publish(int id) {
    if (id == offlineId_) {
      offlineDelivered_ = true;
    }
    acknowledged_.push_back(id);
  }

  // The connection is gone, or never came: once per outage a line on
  // standard error, then the next attempt after a pause that grows.
  void lost(const std::string &reason) {
    link_ = Link::Down;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.resend_all();
    }
    if (!outage_) {
      outage_ = true;
      outageStart_ = Clock::now();
      std::fprintf(stderr,
                   "dht-read: MQTT broker %s: %s%s; reading on, holding up to %s, reconnecting\n",
                   broker_.c_str(), everConnected_ ? "" : "cannot connect: ", reason.c_str(),
                   readings(queue_.limit()).c_str());
    }
    nextAttempt_ = Clock::now() + retry_;
    retry_ = std::min(retry_ * 2, LONGEST_RETRY);
    first_try_done();
    service_status_broker("MQTT: " + broker_ + " away (" + reason + "), readings held");
  }

  // The service is ready once the first connection attempt has an outcome.
  void first_try_done() {
    if (!firstTryDone_) {
      firstTryDone_ = true;
      service_connection_tried(true);
    }
  }

  std::string error_text(int code) const {
    if (!lastLibraryError_.empty()) {
      return lastLibraryError_;
    }
    if (code == MOSQ_ERR_ERRNO) {
      return std::strerror(errno);
    }
    return mosquitto_strerror(code);
  }

  void try_connect() {
    if (mosquitto_reinitialise(mosquitto_, nullptr, true, this) != MOSQ_ERR_SUCCESS) {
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
    const int code = mosquitto_connect(mosquitto_, url_.host.c_str(), url_.port, KEEPALIVE_S);
    if (code != MOSQ_ERR_SUCCESS) {
      lost(error_text(code));
      return;
    }
    link_ = Link::Connecting;
    connectStarted_ = Clock::now();
  }

  // Hands the connection every held reading it does not have yet.
  void send_held() {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (const MqttMessage *message = queue_.next_unsent()) {
      int id = 0;
      if (mosquitto_publish(mosquitto_, &id, message->topic.c_str(),
                            static_cast<int>(message->payload.size()), message->payload.data(),
                            QOS_AT_LEAST_ONCE, message->retain) != MOSQ_ERR_SUCCESS) {
        return;
      }
      queue_.mark_sent(id);
    }
  }

  // Ends the run's connection: "offline" retained, as the will would say.
  void say_offline() {
    offlineDelivered_ = false;
    const std::string availability = availability_topic(names_.prefix);
    if (mosquitto_publish(mosquitto_, &offlineId_, availability.c_str(),
                          static_cast<int>(strlen(MQTT_OFFLINE)), MQTT_OFFLINE, QOS_AT_LEAST_ONCE,
                          true) == MOSQ_ERR_SUCCESS) {
      const Clock::time_point until = Clock::now() + OFFLINE_WAIT;
      while (!offlineDelivered_ && Clock::now() < until &&
             mosquitto_loop(mosquitto_, SOCKET_WAIT_MS, 1) == MOSQ_ERR_SUCCESS) {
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
  MqttQueue queue_;
  bool stopping_ = false;
  bool finished_ = false;
  long dropped_ = 0;
  long droppedInOutage_ = 0;

  // The connection's thread's own.
  Link link_ = Link::Down;
  Clock::time_point nextAttempt_{};
  Clock::time_point connectStarted_{};
  Clock::time_point outageStart_{};
  std::chrono::seconds retry_ = FIRST_RETRY;
  bool outage_ = false;
  bool everConnected_ = false;
  bool firstTryDone_ = false;
  std::string refusal_;
  bool connectedNow_ = false;      // since the last after_loop()
  std::vector<int> acknowledged_;  // since the last after_loop()
  std::string lastLibraryError_;
  int offlineId_ = -1;
  bool offlineDelivered_ = false;
};

// The sink the logging loop holds, with the connection's thread. A thread
// still stuck in a connection attempt at the end of the run is left behind
// with its connection, which is then never freed: the process is ending.
class MosquittoSink final : public ReadingSink {
 public:
  explicit MosquittoSink(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {
    service_expect_connection();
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
    connection_->publish({outcome.type, outcome.pin},
                         formatter_for(OutputFormat::Json).record(outcome));
    return true;
  }

  void end() override {
    if (!thread_.joinable()) {
      return;
    }
    if (connection_->finish()) {
      thread_.join();
    } else {
      thread_.detach();
      static_cast<void>(connection_.release());
    }
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::thread thread_;
};

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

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
                                            std::string *error) {
  MqttUrl url;
  if (!parse_mqtt_url(settings.url, &url, error)) {
    return nullptr;
  }
  if (!settings.caFile.empty() && !url.tls) {
    *error = "--mqtt-ca goes with an mqtts:// URL";
    return nullptr;
  }
  MqttCredentials login;
  const std::string credentialsFile = credentials_file(settings);
  if (!credentialsFile.empty() && !read_mqtt_credentials(credentialsFile, &login, error)) {
    return nullptr;
  }
  MqttNames names;
  names.hostname = host_name();
  names.prefix = settings.prefix.empty() ? default_topic_prefix(names.hostname) : settings.prefix;
  names.version = DHT_READ_VERSION;
  const std::string prefixProblem = topic_prefix_problem(names.prefix);
  if (!prefixProblem.empty()) {
    *error = "--mqtt-prefix: " + prefixProblem;
    return nullptr;
  }
  // Once per process (dht-read opens one sink).
  static const int LIBRARY_INITIALISED = mosquitto_lib_init();
  static_cast<void>(LIBRARY_INITIALISED);
  auto connection = std::make_unique<Connection>(url, settings, login, names, sensors);
  if (!connection->set_up(error)) {
    return nullptr;
  }
  return std::make_unique<MosquittoSink>(std::move(connection));
}

}  // namespace dhtread
