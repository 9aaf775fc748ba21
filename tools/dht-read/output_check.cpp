#include "output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "log_line.h"

namespace dhtread {
namespace {

bool g_printed = false;
bool g_lost = false;
int g_lost_errno = 0;

void note_loss(int error) {
  if (!g_lost) {
    g_lost = true;
    g_lost_errno = error;
  }
}

}  // namespace

void print_output(const std::string &text) {
  g_printed = true;
  // A text longer than the stream's buffer is written out here, and a
  // failure's reason is known only now: the stream keeps just its error flag.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    note_loss(errno);
  }
}

void print_output_line(const std::string &line) { print_output(line + "\n"); }

bool flush_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    note_loss(errno);
  }
  return !g_lost;
}

int finish_output(int status) {
  if (!g_printed) {
    // Nothing was to go out: a closed standard output lost nothing.
    return status;
  }
  flush_output();
  errno = 0;
  if (std::fclose(stdout) != 0) {
    note_loss(errno);
  }
  if (!g_lost) {
    return status;
  }
  if (g_lost_errno != 0) {
    log_line(LogPriority::Error,
             std::string("dht-read: write error: ") + std::strerror(g_lost_errno));
  } else {
    log_line(LogPriority::Error, "dht-read: write error");
  }
  return EXIT_OUTPUT_LOST;
}

}  // namespace dhtread
