// dht-read's side of the service: its messages as the journal takes them
// (one line each, escaped, with a priority where standard error is the
// journal's stream) and its notifications to systemd (ready once the
// configuration is read and every connection tried, a status line,
// stopping), received here on a socket of the test's own as systemd would.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_line.h"
#include "service_notify.h"

namespace {

TEST(LogLine, EscapesEveryControlCharacter) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"broker ho\tst", "broker ho\\tst"},
      {"two\nlines", "two\\nlines"},
      {"\r", "\\r"},
      {"a\0b"s, "a\\x00b"},
      {"\x1b[2J", "\\x1b[2J"},
      {"\x7f", "\\x7f"},
      {"21.5 °C, 48.0 %RH", "21.5 °C, 48.0 %RH"},
      {"C:\\path", "C:\\path"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dhtread::escaped_for_log(c.text), c.logged);
  }
}

TEST(LogLine, APriorityOnlyOnTheJournalsOwnStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct stat pipeStatus;
  ASSERT_EQ(fstat(fds[1], &pipeStatus), 0);
  const std::string self =
      std::to_string(pipeStatus.st_dev) + ":" + std::to_string(pipeStatus.st_ino);
  struct Case {
    const char *stream;  // null: no $JOURNAL_STREAM
    const char *prefix;
  };
  const std::string other =
      std::to_string(pipeStatus.st_dev) + ":" + std::to_string(pipeStatus.st_ino + 1);
  const Case cases[] = {{self.c_str(), "<4>"}, {other.c_str(), ""}, {"garbage", ""}, {nullptr, ""}};
  for (const Case &c : cases) {
    if (c.stream != nullptr) {
      setenv("JOURNAL_STREAM", c.stream, 1);
    } else {
      unsetenv("JOURNAL_STREAM");
    }
    EXPECT_EQ(dhtread::journal_prefix(fds[1], dhtread::LogPriority::Warning), c.prefix)
        << (c.stream != nullptr ? c.stream : "(none)");
  }
  unsetenv("JOURNAL_STREAM");
  close(fds[0]);
  close(fds[1]);
}

// What a run sends to $NOTIFY_SOCKET, each datagram one string: the steps
// are run in a child process (the readiness is the process's own).
std::vector<std::string> notifications(const std::string &socketName,
                                       const std::function<void()> &steps) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketName.c_str(), sizeof address.sun_path - 1);
  socklen_t size = sizeof address;
  if (socketName[0] == '@') {
    address.sun_path[0] = '\0';
    size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + socketName.size());
  }
  EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&address), size), 0) << socketName;
  const pid_t child = fork();
  if (child == 0) {
    setenv("NOTIFY_SOCKET", socketName.c_str(), 1);
    steps();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::string> received;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    received.emplace_back(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (socketName[0] == '/') {
    unlink(socketName.c_str());
  }
  return received;
}

std::string socket_path() { return "/tmp/dht-read-notify-" + std::to_string(getpid()) + ".socket"; }

TEST(ServiceNotify, ReadyOnceTheConfigurationIsReadAndTheBrokerTried) {
  // Without a broker: ready as soon as the run has its outputs.
  EXPECT_EQ(notifications(socket_path(),
                          [] {
                            dhtread::service_ready_when_tried();
                            dhtread::service_status_reading("GPIO 4: 21.5 °C");
                            dhtread::service_stopping();
                          }),
            (std::vector<std::string>{"READY=1\nSTATUS=no reading yet",
                                      "STATUS=last reading: GPIO 4: 21.5 °C",
                                      "STOPPING=1\nSTATUS=last reading: GPIO 4: 21.5 °C"}));
  // With one: only after its first try, the broker's state in the status,
  // whichever comes first; an abstract socket's name starts with '@'.
  EXPECT_EQ(notifications("@dht-read-notify-" + std::to_string(getpid()),
                          [] {
                            dhtread::service_expect_connection();
                            dhtread::service_ready_when_tried();
                            dhtread::service_status_reading("GPIO 4: TIMEOUT");
                            dhtread::service_status_broker("MQTT: broker\naway");
                            dhtread::service_connection_tried(true);
                          }),
            (std::vector<std::string>{
                "READY=1\nSTATUS=last reading: GPIO 4: TIMEOUT; MQTT: broker\\naway"}));
  // A refused first try: never ready (systemd sees the start fail).
  EXPECT_EQ(notifications(socket_path(),
                          [] {
                            dhtread::service_expect_connection();
                            dhtread::service_connection_tried(false);
                            dhtread::service_ready_when_tried();
                          }),
            std::vector<std::string>{});
}

TEST(ServiceNotify, NothingWithoutASocket) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(dhtread::service_notify("READY=1"));
  setenv("NOTIFY_SOCKET", "relative/socket", 1);
  EXPECT_FALSE(dhtread::service_notify("READY=1"));
  unsetenv("NOTIFY_SOCKET");
}

}  // namespace
