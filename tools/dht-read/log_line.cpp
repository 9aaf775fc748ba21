#include "log_line.h"

#include <unistd.h>

namespace dhtread {

void log_line(LogPriority priority, const std::string &text) {
  (void)priority;
  std::string line = text;
  line += '\n';
  const char *next = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, next, left);
    if (written <= 0) {
      return;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace dhtread
