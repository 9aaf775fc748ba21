// Real parts for dht-read's MQTT tests: Debian's mosquitto broker on a free
// loopback port in a folder of its own, a subscriber that keeps what
// arrives, and dht-read runs as child processes.
#ifndef DHT_READ_MQTT_TEST_BROKER_H
#define DHT_READ_MQTT_TEST_BROKER_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace mqtttest {

// A folder of its own, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // Writes `text` to `name` with `mode`; the file's path.
  std::string file(const std::string &name, const std::string &text, unsigned mode = 0644) const;

 private:
  std::string path_;
};

// Runs a command; its exit status, or -1. For the test's own set-up steps.
int run_command(const std::vector<std::string> &argv);

// A port on 127.0.0.1 that nothing listens on just now.
int free_port();

struct BrokerOptions {
  bool anonymous = true;
  std::string passwordFile;  // made with mosquitto_passwd
  // A second listener with TLS, on its own port: the server's certificate
  // and key.
  std::string certFile;
  std::string keyFile;
  // With it, that listener also asks each client for a certificate signed
  // by this CA.
  std::string clientCaFile;
};

// mosquitto, started and stopped by the test. It keeps its state in its
// folder (persistence on), so that a subscriber's session and the messages
// queued for it outlive a restart, as they do in a real installation.
class Broker {
 public:
  Broker(const std::string &folder, const BrokerOptions &options);
  ~Broker();
  Broker(const Broker &) = delete;
  Broker &operator=(const Broker &) = delete;

  bool start();  // waits until it takes connections
  void stop();   // SIGTERM: it saves its state, as a service stop would
  int port() const { return port_; }
  int tls_port() const { return tlsPort_; }
  std::string log() const;

 private:
  std::string folder_;
  int port_;
  int tlsPort_ = 0;
  pid_t pid_ = -1;
};

struct Message {
  std::string topic;
  std::string payload;
  bool retained;
};

// A client that subscribes to everything at QoS 1 with a lasting session
// (clean session off), reconnecting by itself, so that it misses nothing
// while the broker restarts. Each has a session of its own, unless it names
// one: a subscriber that names the session of an earlier one takes it over,
// with what the broker kept for it meanwhile.
class Subscriber {
 public:
  explicit Subscriber(int port, const std::string &username = "", const std::string &password = "",
                      const std::string &session = "");
  ~Subscriber();
  Subscriber(const Subscriber &) = delete;
  Subscriber &operator=(const Subscriber &) = delete;

  bool connect();
  void disconnect();
  // Waits up to `timeout` for `done` to hold over the messages so far; the
  // messages then.
  std::vector<Message> wait_for(const std::function<bool(const std::vector<Message> &)> &done,
                                std::chrono::seconds timeout);
  std::vector<Message> messages();
  // Publishes at QoS 1 and waits for the broker to have it.
  bool publish(const std::string &topic, const std::string &payload, bool retain);

 private:
  static void on_connect(struct mosquitto *client, void *self, int code);
  static void on_subscribe(struct mosquitto *client, void *self, int id, int count,
                           const int *granted);
  static void on_message(struct mosquitto *client, void *self,
                         const struct mosquitto_message *message);
  static void on_publish(struct mosquitto *client, void *self, int id);

  struct mosquitto *client_;
  int port_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Message> messages_;
  std::vector<int> published_;
  bool connected_ = false;
  bool running_ = false;  // its network thread
};

// The messages on `topic`.
std::vector<Message> on_topic(const std::vector<Message> &messages, const std::string &topic);

// A child process with its standard output and error in files.
class Child {
 public:
  // `environment`: NAME=VALUE words added to this process's environment.
  Child(const std::vector<std::string> &argv, const std::string &folder,
        const std::vector<std::string> &environment = {});
  ~Child();
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Its exit status (or 128 + the signal), or -1 if it had not ended by
  // `timeout` (then it is killed).
  int wait(std::chrono::seconds timeout);
  void kill_now();  // SIGKILL: no chance to say goodbye
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace mqtttest

#endif
