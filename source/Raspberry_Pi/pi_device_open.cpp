// The open of pi_device_open.h.

#include "pi_device_open.h"

#include <errno.h>
#include <fcntl.h>

int pi_open_retrying(const char *path, int flags) {
  int fd;
  do {
    fd = open(path, flags);
  } while (fd == -1 && errno == EINTR);
  // No call follows the open, so callers still read its errno.
  return fd;
}
