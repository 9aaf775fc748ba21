#include "log_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace dhtread {
namespace {

// Whether `fd` is the stream that $JOURNAL_STREAM ("DEVICE:INODE", in
// decimal) names: systemd sets it for a service whose output goes to the
// journal. A program started from the service (or with its output sent
// elsewhere) inherits the variable but not the stream, hence the comparison.
bool is_journal_stream(int fd) {
  const char *stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) {
    return false;
  }
  uintmax_t device = 0;
  uintmax_t inode = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) {
    return false;
  }
  // statx rather than fstat, whose symbol is newer than the oldest C library
  // the program is for.
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO, &status) != 0) {
    return false;
  }
  return makedev(status.stx_dev_major, status.stx_dev_minor) == device && status.stx_ino == inode;
}

}  // namespace

std::string escaped_for_log(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

std::string journal_prefix(int fd, LogPriority priority) {
  if (!is_journal_stream(fd)) {
    return "";
  }
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

void log_line(LogPriority priority, const std::string &text) {
  // Whether standard error is the journal does not change during a run.
  static const bool TO_JOURNAL = is_journal_stream(STDERR_FILENO);
  std::string line;
  if (TO_JOURNAL) {
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  }
  line += escaped_for_log(text);
  line += '\n';
  const char *next = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, next, left);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace dhtread
