/*
 * Turns the run's progress calls into datagrams for the service manager. The calls share one
 * mutex-guarded state: expected connections are counted up, then down as each is tried, and
 * READY=1 goes out once the count is zero and the run has declared itself set up. Status texts
 * that arrive earlier are stored and travel with that message; later ones are sent at once.
 * Register expectations before service_ready_when_tried, which with a count of zero reports ready
 * immediately.
 */
#include "service_notify.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "log_line.h"

namespace dhtread {
namespace {

struct Readiness {
  std::mutex mutex;
  int untried = 0;  // expected connections not tried yet
  bool wanted = false;
  // Not cleared again: one refusal before READY=1 holds it back for good, whatever the other
  // connections do.
  bool refused = false;
  bool told = false;
  std::string reading;
  std::string broker;
};

Readiness &readiness() {
  static Readiness state;
  return state;
}

// The status line as systemd shows it: one line, nothing of its parts raw.
std::string status_message(const Readiness &state) {
  std::string status = "STATUS=";
  status += state.reading.empty() ? "no reading yet" : "last reading: " + state.reading;
  if (!state.broker.empty()) {
    status += "; " + state.broker;
  }
  return escaped_for_log(status);
}

// With the lock held: READY=1 (and the status) once nothing is waited for.
void tell_if_ready(Readiness &state) {
  if (state.told || state.refused || !state.wanted || state.untried > 0) {
    return;
  }
  // Set whatever the send returns, so READY=1 is attempted only once.
  state.told = true;
  service_notify("READY=1\n" + status_message(state));
}

}  // namespace

bool service_notify(const std::string &message) {
  const char *socketName = std::getenv("NOTIFY_SOCKET");
  if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@')) {
    return false;
  }
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socketName);
  // A name of exactly the array's size is turned down too, which leaves a path room for the
  // terminator that the zeroed structure supplies.
  if (length >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, socketName, length);
  if (address.sun_path[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract socket: its name has no terminator
  }
  // A path counts its terminator, while in an abstract name every counted byte belongs to the
  // name: "/run/x" adds 6 + 1, "@abc" adds 4 + 0.
  const auto addressSize = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length +
                                                  (socketName[0] == '/' ? 1 : 0));
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const struct sockaddr *>(&address), addressSize);
  close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

void service_expect_connection() {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  ++state.untried;
}

void service_connection_tried(bool goesOn) {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // Keeps an outcome that was not announced from taking the count below zero.
  if (state.untried > 0) {
    --state.untried;
  }
  if (!goesOn) {
    state.refused = true;
  }
  tell_if_ready(state);
}

void service_ready_when_tried() {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.wanted = true;
  tell_if_ready(state);
}

void service_status_reading(const std::string &reading) {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.reading = reading;
  // Before READY=1 the text is only stored; tell_if_ready sends it along.
  if (state.told) {
    service_notify(status_message(state));
  }
}

void service_status_broker(const std::string &stateText) {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.broker = stateText;
  if (state.told) {
    service_notify(status_message(state));
  }
}

void service_stopping() {
  Readiness &state = readiness();
  const std::lock_guard<std::mutex> lock(state.mutex);
  service_notify("STOPPING=1\n" + status_message(state));
}

}  // namespace dhtread
