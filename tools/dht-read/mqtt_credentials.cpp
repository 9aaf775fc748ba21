#include "mqtt_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core_dump_guard.h"
#include "private_file.h"
#include "small_file.h"

namespace dhtread {
namespace {

// A credentials file is a few lines; anything much larger is not one.
constexpr size_t CREDENTIALS_SIZE_MAX = 4096;
// Where the service's unit says its credential was loaded from (systemd hands
// the program a copy under $CREDENTIALS_DIRECTORY).
constexpr const char *CREDENTIALS_FROM_VARIABLE = "DHT_READ_CREDENTIALS_FROM";

// The file the user wrote: `path` itself, or for the copy of a credential
// that systemd made, the file it was loaded from.
std::string written_file(const std::string &path) {
  const char *directory = std::getenv("CREDENTIALS_DIRECTORY");
  const char *from = std::getenv(CREDENTIALS_FROM_VARIABLE);
  if (directory == nullptr || from == nullptr || from[0] != '/') {
    return path;
  }
  const std::string inside = std::string(directory) + "/";
  return path.compare(0, inside.size(), inside) == 0 ? std::string(from) : path;
}

}  // namespace

bool read_mqtt_credentials(const std::string &path, MqttCredentials *credentials,
                           std::string *error) {
  const std::string shown = written_file(path);
  const std::string what = "--mqtt-credentials " + shown + ": ";
  // From here on this process holds a secret: no core dump shows it.
  keep_out_of_core_dumps();
  std::string problem;
  // systemd's copy is private whatever the file was: the file itself must be.
  if (shown != path) {
    problem = who_else_may_read_path(shown);
    if (!problem.empty()) {
      *error = what + "refused, " + problem + " (chmod 600 " + shown + ")";
      return false;
    }
  }
  const int fd = open_regular_file(path, &problem);
  if (fd < 0) {
    *error = what + problem;
    return false;
  }
  const std::string readers = who_else_may_read(fd);
  std::string text;
  const bool readOk = readers.empty() && read_at_most(fd, CREDENTIALS_SIZE_MAX, &text, &problem);
  close(fd);
  if (!readers.empty()) {
    *error = what + "refused, " + readers + " (chmod 600 " + shown + ")";
    return false;
  }
  if (!readOk) {
    *error = what + problem;
    return false;
  }
  return parse_mqtt_credentials(shown, text, credentials, error);
}

bool parse_mqtt_credentials(const std::string &path, const std::string &text,
                            MqttCredentials *credentials, std::string *error) {
  const std::string what = "--mqtt-credentials " + path + ": ";
  MqttCredentials parsed;
  bool passwordGiven = false;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // A NUL would cut the password short where the client takes it; the line
    // itself may be a secret: only its number is told.
    const std::string control = control_character_in(line);
    if (!control.empty()) {
      *error = what + "line " + std::to_string(lineNumber) + " holds " + control;
      return false;
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    if (equals != std::string::npos && key == "username") {
      parsed.username = line.substr(equals + 1);
    } else if (equals != std::string::npos && key == "password") {
      parsed.password = line.substr(equals + 1);
      passwordGiven = true;
    } else {
      // The line itself may be a secret: only its number is told.
      *error = what + "line " + std::to_string(lineNumber) +
               " is neither username=NAME nor password=SECRET";
      return false;
    }
  }
  if (passwordGiven && parsed.username.empty()) {
    *error = what + "a password without a username";
    return false;
  }
  *credentials = parsed;
  return true;
}

}  // namespace dhtread
