// The files that dht-read reads its settings from (--config, and the
// credentials that --mqtt-credentials or the service names), given what a
// careless or hostile user could put there: a FIFO, a device, a huge line,
// NUL bytes and control characters. Each refusal names the file and the
// line, and comes at once. Each call is made in a child process that is
// given a few seconds, so that one that would block for ever fails instead.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config_file.h"
#include "mqtt_credentials.h"

namespace {

// A folder of its own for each test, removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/dht-read-files-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
  }
  ~TempDir() {
    if (!path_.empty()) {
      const std::string command = "rm -rf '" + path_ + "'";
      static_cast<void>(std::system(command.c_str()));
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string path(const std::string &name) const { return path_ + "/" + name; }

  // `text` (NUL bytes and all) in the file `name` with `mode`; its path.
  std::string file(const std::string &name, const std::string &text, mode_t mode) const {
    const std::string where = path(name);
    const int fd = open(where.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << where;
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    chmod(where.c_str(), mode);
    return where;
  }

 private:
  std::string path_;
};

// The outcome of a call made in a child process: "ok", "refused: REASON",
// or "blocked" if it had not returned within the time allowed.
using Call = std::function<bool(std::string *error)>;
std::string outcome_in_child(const Call &call) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return "pipe failed";
  }
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    const std::string said = call(&error) ? "ok" : "refused: " + error;
    static_cast<void>(write(pipeFds[1], said.data(), said.size()));
    _exit(0);
  }
  close(pipeFds[1]);
  constexpr int ALLOWED_TENTHS = 100;  // 10 s: every call here takes milliseconds
  int status = 0;
  int waited = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (++waited > ALLOWED_TENTHS) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(pipeFds[0]);
      return "blocked";
    }
    usleep(100000);
  }
  std::string said;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  return said;
}

Call config(const std::string &path) {
  return [path](std::string *error) {
    std::string program = "dht-read";
    std::string option = "--config";
    std::string file = path;
    char *argv[] = {&program[0], &option[0], &file[0], nullptr};
    std::vector<std::string> words;
    return dhtread::expand_config_file(3, argv, &words, error);
  };
}

Call credentials(const std::string &path) {
  return [path](std::string *error) {
    dhtread::MqttCredentials login;
    return dhtread::read_mqtt_credentials(path, &login, error);
  };
}

// A file of `size` bytes of one line with no end (written in pieces).
std::string huge_line_file(const TempDir &dir, const std::string &prefix, size_t size) {
  const std::string path = dir.file("huge", prefix, 0600);
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const std::string piece(1 << 20, 'x');
  for (size_t written = prefix.size(); written < size; written += piece.size()) {
    EXPECT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  }
  close(fd);
  return path;
}

TEST(SettingsFiles, OnlyASmallRegularFileIsRead) {
  const TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string hugeLine = huge_line_file(dir, "sensor = 22:", 100u << 20);
  std::string manyLines;
  while (manyLines.size() <= size_t{64} * 1024) {
    manyLines += "# a comment line, many times over\n";
  }
  const std::string bigConfig = dir.file("big.conf", manyLines, 0600);
  const std::string longLine =
      dir.file("long.conf", "every = 60\n#" + std::string(5000, 'y'), 0600);
  const std::string bigLogin =
      dir.file("big.login", "username=u\n#" + std::string(5000, 'z'), 0600);
  struct Case {
    const char *what;
    Call call;
    std::string expected;
  };
  const Case cases[] = {
      {"a FIFO as --config", config(fifo),
       "refused: --config " + fifo + ": it is not a regular file"},
      {"a FIFO as the credentials", credentials(fifo), "it is not a regular file"},
      {"/dev/zero as --config", config("/dev/zero"),
       "refused: --config /dev/zero: it is not a regular file"},
      {"/dev/zero as the credentials", credentials("/dev/zero"), "it is not a regular file"},
      {"a 100 MB line as --config", config(hugeLine), ": larger than 64 KiB"},
      {"over 64 KiB of comments as --config", config(bigConfig), ": larger than 64 KiB"},
      {"a line of 5000 bytes", config(longLine), "long.conf line 2: longer than 4096 bytes"},
      {"over 4 KiB of credentials", credentials(bigLogin), ": larger than 4096 bytes"},
  };
  for (const Case &c : cases) {
    const std::string outcome = outcome_in_child(c.call);
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.what << ": " << outcome;
    // Nothing of the file is repeated (the huge line least of all).
    EXPECT_LT(outcome.size(), 400u) << c.what;
  }
}

TEST(SettingsFiles, NulBytesAndControlCharactersAreRefusedWithTheLine) {
  const TempDir dir;
  using namespace std::string_literals;
  struct Case {
    const char *what;
    Call call;
    std::string expected;
  };
  const Case cases[] = {
      {"a NUL in the password",
       credentials(dir.file("a.login", "username=u\npassword=pw\0s3cret\n"s, 0600)),
       "a.login: line 2 holds a NUL byte"},
      {"a NUL in the user name", credentials(dir.file("b.login", "username=u\0s3cret\n"s, 0600)),
       "b.login: line 1 holds a NUL byte"},
      {"an escape in the password",
       credentials(dir.file("c.login", "username=u\npassword=s3cret\x1b[2J\n"s, 0600)),
       "c.login: line 2 holds a control character (0x1b)"},
      {"a NUL in a configuration value",
       config(dir.file("a.conf", "every = 60\nmqtt = mqtt://broker\0.evil\n"s, 0600)),
       "a.conf line 2: holds a NUL byte"},
      {"a tab inside a configuration value",
       config(dir.file("b.conf", "mqtt = mqtt://bro\tker\n"s, 0600)),
       "b.conf line 1: the value of mqtt holds a control character (0x09)"},
      {"a carriage return inside a line", config(dir.file("c.conf", "every = 6\r0\n"s, 0600)),
       "c.conf line 1: holds a control character (0x0d)"},
  };
  for (const Case &c : cases) {
    const std::string outcome = outcome_in_child(c.call);
    EXPECT_EQ(outcome.rfind("refused: ", 0), 0u) << c.what << ": " << outcome;
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(outcome.find("s3cret"), std::string::npos) << c.what << ": " << outcome;
  }
  // Tabs that only space a line out, and a file written on Windows, are fine.
  EXPECT_EQ(outcome_in_child(config(dir.file("d.conf", "\tevery\t=\t60\t\r\njson\r\n", 0600))),
            "ok");
}

// Under the service systemd hands the program a private copy of
// /etc/pi-dht/NAME.credentials in $CREDENTIALS_DIRECTORY, and the unit says
// which file that was ($DHT_READ_CREDENTIALS_FROM): the messages name that
// file, and it is the one that must be private.
TEST(SettingsFiles, TheServicesCredentialIsTheFileTheUserWrote) {
  const TempDir dir;
  ASSERT_EQ(mkdir(dir.path("credentials").c_str(), 0700), 0);
  const std::string copy = dir.path("credentials/mqtt-credentials");
  const std::string written = dir.path("home.credentials");
  struct Case {
    mode_t writtenMode;  // 0: no such file (the unit's stand-in "# no login")
    const char *copyText;
    const char *expected;
  };
  const Case cases[] = {
      {0600, "username=u\npassword=p\n", "ok"},
      {0644, "username=u\npassword=p\n",
       "home.credentials: refused, others may read it (chmod 600 "},
      {0640, "username=u\npassword=p\n", "home.credentials: refused, its group may read it"},
      {0600, "user=u\n", "home.credentials: line 1 is neither"},
      {0, "# no login\n", "ok"},
  };
  for (const Case &c : cases) {
    unlink(written.c_str());
    if (c.writtenMode != 0) {
      dir.file("home.credentials", c.copyText, c.writtenMode);
    }
    dir.file("credentials/mqtt-credentials", c.copyText, 0400);
    const std::string outcome = outcome_in_child([&](std::string *error) {
      setenv("CREDENTIALS_DIRECTORY", dir.path("credentials").c_str(), 1);
      setenv("DHT_READ_CREDENTIALS_FROM", written.c_str(), 1);
      return credentials(copy)(error);
    });
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << outcome;
    EXPECT_EQ(outcome.find("credentials/mqtt-credentials"), std::string::npos) << outcome;
  }
  // A copy that is not there: named by the file the user wrote as well.
  unlink(copy.c_str());
  const std::string outcome = outcome_in_child([&](std::string *error) {
    setenv("CREDENTIALS_DIRECTORY", dir.path("credentials").c_str(), 1);
    setenv("DHT_READ_CREDENTIALS_FROM", written.c_str(), 1);
    return credentials(copy)(error);
  });
  EXPECT_NE(outcome.find("--mqtt-credentials " + written + ": No such file"), std::string::npos)
      << outcome;
}

// Once it holds a password the process leaves no core dump (its memory
// would show the password) and no other process of its user may read it.
TEST(SettingsFiles, AProcessThatReadACredentialIsNotDumpable) {
  const TempDir dir;
  const std::string login = dir.file("login", "username=u\npassword=p\n", 0600);
  EXPECT_EQ(outcome_in_child([&](std::string *error) {
              if (prctl(PR_GET_DUMPABLE) != 1) {
                *error = "dumpable before";
                return false;
              }
              if (!credentials(login)(error)) {
                return false;
              }
              *error = "still dumpable";
              return prctl(PR_GET_DUMPABLE) == 0;
            }),
            "ok");
}

}  // namespace
