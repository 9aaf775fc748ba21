/*
 * Runs a real mosquitto process, clients connected to it and other child programs on behalf of
 * tests. Processes start through spawn and are collected by polling in wait_until; a stored pid
 * goes back to -1 once its process is collected, so that no later call signals a pid the system
 * may have given to another process. A Subscriber is shared by two threads: libmosquitto's network
 * thread runs the callbacks, which fill its lists, and the test's thread waits on arrived_ for
 * them, with mutex_ guarding both sides. The broker must be started before a subscriber connects,
 * and publish needs a connected subscriber to see its acknowledgement.
 */
#include "mqtt_test_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace mqtttest {
namespace {

// A file that is missing or cannot be opened reads as an empty string, so callers need no check of
// their own.
std::string read_file(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &outPath,
            const std::string &errPath, const std::vector<std::string> &environment = {}) {
  // The caller's variables go ahead of the inherited ones: a lookup that takes the first match, as
  // glibc's getenv does, then finds the caller's value for a name present in both. The vectors
  // only borrow the strings' memory, which has to last until posix_spawnp returns.
  std::vector<char *> variables;
  for (const std::string &variable : environment) {
    variables.push_back(const_cast<char *>(variable.c_str()));
  }
  for (char **variable = environ; *variable != nullptr; ++variable) {
    variables.push_back(*variable);
  }
  variables.push_back(nullptr);
  std::vector<char *> words;
  for (const std::string &word : argv) {
    words.push_back(const_cast<char *>(word.c_str()));
  }
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  pid_t pid = -1;
  // posix_spawnp searches PATH for a name without a slash. It returns an error number instead of
  // setting errno and may leave pid undefined on failure, hence the explicit -1.
  if (posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), variables.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, 128 + signal, or -1 if still running at `deadline`.
int wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Polls with WNOHANG, since a blocking waitpid could not keep a deadline. The process is looked
  // at before the clock, so a deadline of now means exactly one look without waiting. An exit
  // status of 3 comes back as 3, an end by SIGTERM (15) as 143. Any result but -1 has also reaped
  // the process, and its pid must not be used again.
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A failing waitpid, for instance for a process already reaped, gives -1 as well.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool port_open(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes a loopback connection as soon as the port is in the listening state, so
  // success shows that the listener is up without any MQTT being spoken.
  const bool open = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

std::string user_name() {
  const passwd *entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/dht-read-broker-XXXXXX";
  path_ = mkdtemp(name) != nullptr ? name : "/tmp";
}

TempDir::~TempDir() { run_command({"rm", "-rf", path_}); }

std::string TempDir::file(const std::string &name, const std::string &text, unsigned mode) const {
  const std::string path = path_ + "/" + name;
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the mode changes. chmod then sets the mode exactly, whatever the umask, and may even take away
  // the right to write.
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
  return path;
}

int run_command(const std::vector<std::string> &argv) {
  const pid_t pid = spawn(argv, "/dev/null", "/dev/null");
  if (pid < 0) {
    return -1;
  }
  // The result is -1 both for a command that did not start and for one that has not ended after 60
  // seconds.
  return wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
}

int free_port() {
  // The port in the address stays 0, which makes bind pick a free one; getsockname then tells
  // which. A result of 0 means that one of the two calls failed.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Only chooses the ports and writes the configuration; the stream closes when the constructor
// returns, so the file is complete before start can run.
Broker::Broker(const std::string &folder, const BrokerOptions &options)
    : folder_(folder), port_(free_port()) {
  std::ofstream config(folder_ + "/mosquitto.conf");
  // Run as whoever runs the test: as root it would switch to its own user,
  // who cannot read the test's files.
  config << "user " << user_name() << "\n"
         << "persistence true\npersistence_location " << folder_ << "/\n"
         << "log_dest file " << folder_ << "/mosquitto.log\nlog_type all\n"
         << "allow_anonymous " << (options.anonymous ? "true" : "false") << "\n";
  if (!options.passwordFile.empty()) {
    config << "password_file " << options.passwordFile << "\n";
  }
  config << "listener " << port_ << " 127.0.0.1\n";
  // mosquitto applies the certificate options to the listener line above them, so they must follow
  // the TLS listener and leave the plain one as it is. Without a certificate tlsPort_ stays 0,
  // which start takes to mean that there is no second port to wait for.
  if (!options.certFile.empty()) {
    tlsPort_ = free_port();
    config << "listener " << tlsPort_ << " 127.0.0.1\ncertfile " << options.certFile << "\nkeyfile "
           << options.keyFile << "\n";
    if (!options.clientCaFile.empty()) {
      config << "cafile " << options.clientCaFile << "\nrequire_certificate true\n";
    }
  }
}

Broker::~Broker() { stop(); }

bool Broker::start() {
  // Folder, configuration and ports were fixed by the constructor, so a start after a stop comes
  // back on the same ports and clients can reconnect.
  pid_ = spawn({"mosquitto", "-c", folder_ + "/mosquitto.conf"}, folder_ + "/mosquitto.out",
               folder_ + "/mosquitto.out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_open(port_) && (tlsPort_ == 0 || port_open(tlsPort_))) {
      return true;
    }
    // A single look: anything but -1 means that mosquitto has already ended and been reaped, for
    // instance over a configuration it refused, so there is nothing left to wait for or to signal.
    // If the 20 seconds run out instead, pid_ is kept and stop can still end the process.
    if (pid_ < 0 || wait_until(pid_, std::chrono::steady_clock::now()) != -1) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Broker::stop() {
  // Does nothing when no process is held, so the destructor may follow an explicit stop. SIGKILL
  // comes only after 20 seconds, as it would cost the broker the state it saves on SIGTERM.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (wait_until(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(20)) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
}

std::string Broker::log() const {
  return read_file(folder_ + "/mosquitto.out") + read_file(folder_ + "/mosquitto.log");
}

Subscriber::Subscriber(int port, const std::string &username, const std::string &password,
                       const std::string &session)
    : port_(port) {
  mosquitto_lib_init();
  // Two clients with one id would take the connection from each other.
  static int count = 0;
  // The broker finds a session by its client id. The process id keeps test programs running side
  // by side apart, the counter keeps the subscribers of one program apart, and a given session
  // name yields the same id again within this process.
  const std::string id = "dht-read-test-" + std::to_string(getpid()) + "-" +
                         (session.empty() ? std::to_string(++count) : session);
  // `this` is what libmosquitto hands to each callback as `self`; the object must therefore stay
  // where it is while the client exists.
  client_ = mosquitto_new(id.c_str(), false, this);
  if (!username.empty()) {
    mosquitto_username_pw_set(client_, username.c_str(), password.c_str());
  }
  mosquitto_connect_callback_set(client_, on_connect);
  mosquitto_message_callback_set(client_, on_message);
  mosquitto_subscribe_callback_set(client_, on_subscribe);
  mosquitto_publish_callback_set(client_, on_publish);
  mosquitto_reconnect_delay_set(client_, 1, 1, false);
}

Subscriber::~Subscriber() {
  // The network thread must have ended before the client it works on, and the members its
  // callbacks touch, go away.
  disconnect();
  mosquitto_destroy(client_);
}

bool Subscriber::connect() {
  // mosquitto_connect does not wait for the broker's answer; the network thread started next
  // receives it. running_ is set before the wait so that disconnect also stops the thread after a
  // timeout. connected_ comes from on_subscribe, not on_connect: true means the subscription is in
  // place, and messages published from then on reach this client.
  if (mosquitto_connect(client_, "127.0.0.1", port_, 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  running_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return connected_; });
}

void Subscriber::disconnect() {
  if (running_) {
    // The thread ends by itself after the disconnect, and loop_stop without force waits for that.
    // Reversed, the wait could go on forever.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    running_ = false;
  }
}

// Runs at every connection, reconnections included. A refused one (code not 0) subscribes to
// nothing, so connect runs into its timeout and returns false.
void Subscriber::on_connect(struct mosquitto *client, void *self, int code) {
  if (code == 0) {
    // The session keeps the subscription, but a first connection has none.
    mosquitto_subscribe(client, nullptr, "#", 1);
  }
  (void)self;
}

void Subscriber::on_subscribe(struct mosquitto *, void *self, int, int, const int *) {
  auto *subscriber = static_cast<Subscriber *>(self);
  const std::lock_guard<std::mutex> lock(subscriber->mutex_);
  subscriber->connected_ = true;
  subscriber->arrived_.notify_all();
}

void Subscriber::on_message(struct mosquitto *, void *self,
                            const struct mosquitto_message *message) {
  auto *subscriber = static_cast<Subscriber *>(self);
  const std::lock_guard<std::mutex> lock(subscriber->mutex_);
  // libmosquitto frees the message after the callback, so topic and payload are copied. The
  // payload is taken by its length, as it may hold zero bytes.
  subscriber->messages_.push_back({message->topic,
                                   std::string(static_cast<const char *>(message->payload),
                                               static_cast<size_t>(message->payloadlen)),
                                   message->retain});
  subscriber->arrived_.notify_all();
}

std::vector<Message> Subscriber::wait_for(
    const std::function<bool(const std::vector<Message> &)> &done, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `done` runs with mutex_ held, so it must look only at the list it is given: calling messages()
  // or publish() on this subscriber would deadlock. The messages come back after a timeout too,
  // and the caller has to check them again.
  arrived_.wait_for(lock, timeout, [&] { return done(messages_); });
  return messages_;
}

void Subscriber::on_publish(struct mosquitto *, void *self, int id) {
  auto *subscriber = static_cast<Subscriber *>(self);
  const std::lock_guard<std::mutex> lock(subscriber->mutex_);
  subscriber->published_.push_back(id);
  subscriber->arrived_.notify_all();
}

bool Subscriber::publish(const std::string &topic, const std::string &payload, bool retain) {
  int id = 0;
  if (mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, retain) != MOSQ_ERR_SUCCESS) {
    return false;
  }
  // The acknowledgement may arrive before this lock is taken. on_publish therefore records the id
  // in published_, and the wait tests that list first, so an early notification is not lost.
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::find(published_.begin(), published_.end(), id) != published_.end();
  });
}

std::vector<Message> Subscriber::messages() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<Message> on_topic(const std::vector<Message> &messages, const std::string &topic) {
  std::vector<Message> found;
  for (const Message &message : messages) {
    if (message.topic == topic) {
      found.push_back(message);
    }
  }
  return found;
}

Child::Child(const std::vector<std::string> &argv, const std::string &folder,
             const std::vector<std::string> &environment) {
  // Counts across all objects of the process, so children sharing a folder never share files:
  // child1.out and child1.err, then child2.out and so on.
  static int count = 0;
  const std::string stem = folder + "/child" + std::to_string(++count);
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  pid_ = spawn(argv, outPath_, errPath_, environment);
}

Child::~Child() {
  // One look reaps a child that has already ended; one still running is killed, so neither a
  // process nor a zombie outlives the object.
  if (pid_ > 0 && wait_until(pid_, std::chrono::steady_clock::now()) == -1) {
    kill_now();
  }
}

int Child::wait(std::chrono::seconds timeout) {
  if (pid_ <= 0) {
    return -1;
  }
  const int status = wait_until(pid_, std::chrono::steady_clock::now() + timeout);
  if (status == -1) {
    kill_now();
    return -1;
  }
  // The status can be collected once; after that wait returns -1 and kill_now does nothing.
  pid_ = -1;
  return status;
}

void Child::kill_now() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait is short; it reaps the child.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string Child::out() const { return read_file(outPath_); }

std::string Child::err() const { return read_file(errPath_); }

}  // namespace mqtttest
