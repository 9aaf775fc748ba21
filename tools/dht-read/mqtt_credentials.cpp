/*
 * Reads a login from a small text file in two stages: first the whole file is taken in through one
 * descriptor, after a check of who else may read it, then the text is parsed line by line. The
 * result is gathered in a local value and handed over only at the end, so the caller's credentials
 * stay untouched on a failure.
 */
#include "mqtt_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "private_file.h"

namespace dhtread {
namespace {

// A credentials file is a few lines; anything much larger is not one.
constexpr size_t CREDENTIALS_SIZE_MAX = 4096;

bool read_all(int fd, std::string *text) {
  char buffer[512];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before any byte came; trying again loses nothing.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    text->append(buffer, static_cast<size_t>(got));
    // Checked after each piece, so at most 512 bytes beyond the limit are ever held; exactly 4096
    // bytes still pass.
    if (text->size() > CREDENTIALS_SIZE_MAX) {
      errno = EFBIG;
      return false;
    }
  }
}

}  // namespace

bool read_mqtt_credentials(const std::string &path, MqttCredentials *credentials,
                           std::string *error) {
  const std::string what = "--mqtt-credentials " + path + ": ";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = what + std::strerror(errno);
    return false;
  }
  // Asked of the open descriptor, not of the path, so the file checked is the file read.
  const std::string readers = who_else_may_read(fd);
  std::string text;
  const bool readOk = readers.empty() && read_all(fd, &text);
  // Kept before close(), which may change errno.
  const int readErrno = errno;
  close(fd);
  if (!readers.empty()) {
    *error = what + "refused, " + readers + " (chmod 600 " + path + ")";
    return false;
  }
  if (!readOk) {
    *error = what + std::strerror(readErrno);
    return false;
  }

  MqttCredentials parsed;
  bool passwordGiven = false;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // The last line needs no newline; start then passes the end of the text and the loop stops.
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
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
