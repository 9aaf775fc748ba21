#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dhtread {
namespace {

constexpr size_t KIB = 1024;

// The type of what `fd` is open on, or of `path` (with `fd` AT_FDCWD);
// false with errno set if it cannot be had. statx rather than stat, whose
// symbol is newer than the oldest C library the program is for.
bool file_status(int fd, const char *path, struct statx *status) {
  const int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
  return statx(fd, path, flags, STATX_TYPE | STATX_SIZE, status) == 0;
}

}  // namespace

int open_regular_file(const std::string &path, std::string *error) {
  // Looked at before it is opened, so that a device is not even opened (an
  // open can have effects of its own), and again after, on what was opened.
  struct statx status;
  if (!file_status(AT_FDCWD, path.c_str(), &status)) {
    *error = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(status.stx_mode)) {
    *error = "it is not a regular file";
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  if (!file_status(fd, "", &status) || !S_ISREG(status.stx_mode)) {
    *error = "it is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

bool read_at_most(int fd, size_t limit, std::string *text, std::string *error) {
  text->clear();
  struct statx status;
  if (file_status(fd, "", &status) && status.stx_size > limit) {
    *error = "larger than " + size_text(limit);
    return false;
  }
  // The file may grow while it is read: never more than the limit is kept.
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (static_cast<size_t>(got) > limit - text->size()) {
      *error = "larger than " + size_text(limit);
      text->clear();
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

std::string control_character_in(const std::string &line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      return "a NUL byte";
    }
    if (byte < 0x20 || byte == 0x7f) {
      char text[40];
      std::snprintf(text, sizeof text, "a control character (0x%02x)", byte);
      return text;
    }
  }
  return "";
}

std::string size_text(size_t bytes) {
  if (bytes % KIB == 0 && bytes >= 16 * KIB) {
    return std::to_string(bytes / KIB) + " KiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace dhtread
