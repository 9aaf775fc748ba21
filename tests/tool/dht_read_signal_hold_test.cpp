// A signal that ends the process waits for the read in progress, then ends
// it as it would have; one the caller blocks stays pending for it. Each case
// runs in a child process, which the signal may end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pi_dht_read.h"
#include "signal_hold.h"

namespace {

// What a child wrote to `fd` before it ended, and how it ended.
struct ChildEnd {
  std::string wrote;
  int waitStatus = 0;
};

void say(int fd, const char *text) {
  const ssize_t written = write(fd, text, std::char_traits<char>::length(text));
  static_cast<void>(written);
}

// In a child: a held read that receives `signal` midway and then finishes,
// saying so; the child then says "after" and exits 0. With `callerBlocks`
// the child blocks the signal itself first (as the logging mode does with
// SIGINT and SIGTERM) and says "pending" if it is still pending after.
ChildEnd held_read_receiving(int signal, bool callerBlocks) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const int out = pipeFds[1];
    const struct rlimit noCore = {0, 0};  // SIGQUIT would dump one
    setrlimit(RLIMIT_CORE, &noCore);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    if (callerBlocks) {
      sigprocmask(SIG_BLOCK, &own, nullptr);
    }
    const dhtread::ReadFunction read =
        dhtread::with_stop_signals_held([signal, out](int, int, float *, float *) {
          kill(getpid(), signal);
          say(out, "read ended;");
          return DHT_READ_OK;
        });
    float humidity = 0.0f;
    float temperature = 0.0f;
    read(22, 4, &humidity, &temperature);
    say(out, "after;");
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, signal) == 1) {
      say(out, "pending;");
    }
    _exit(0);
  }
  close(pipeFds[1]);
  ChildEnd end;
  char buffer[64];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    end.wrote.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  waitpid(child, &end.waitStatus, 0);
  return end;
}

TEST(DhtReadSignalHold, ASignalThatEndsTheProcessWaitsForTheReadThenEndsIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const ChildEnd end = held_read_receiving(signal, false);
    EXPECT_EQ(end.wrote, "read ended;") << strsignal(signal);
    EXPECT_TRUE(WIFSIGNALED(end.waitStatus) && WTERMSIG(end.waitStatus) == signal)
        << strsignal(signal) << ": wait status " << end.waitStatus;
  }
}

TEST(DhtReadSignalHold, ASignalTheCallerBlocksStaysPendingForIt) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const ChildEnd end = held_read_receiving(signal, true);
    EXPECT_EQ(end.wrote, "read ended;after;pending;") << strsignal(signal);
    EXPECT_TRUE(WIFEXITED(end.waitStatus) && WEXITSTATUS(end.waitStatus) == 0) << strsignal(signal);
  }
}

}  // namespace
