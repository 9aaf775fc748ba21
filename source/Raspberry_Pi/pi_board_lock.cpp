// The board lock of pi_board_lock.h.

#include "pi_board_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common_dht_read.h"
#include "pi_device_open.h"

namespace {

// How often a held lock is tried again while the read waits for it: a
// read holds it about 520 ms, so this costs the waiter at most 2 %.
constexpr uint32_t LOCK_POLL_MS = 10;

// Read-only is enough for flock(2), and asks of the node only what any
// reader of the block has. Non-blocking: no open of the node may hold the
// read up.
constexpr int LOCK_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int open_node(const char *device, const char *withoutDevice) {
  if (device == nullptr) {
    return -1;
  }
  const int fd = pi_open_retrying(device, LOCK_OPEN_FLAGS);
  if (fd != -1 || withoutDevice == nullptr || !pi_device_missing(errno)) {
    return fd;
  }
  return pi_open_retrying(withoutDevice, LOCK_OPEN_FLAGS);
}

}  // namespace

int pi_board_lock_take(PiBoardLock *lock, const char *device, const char *withoutDevice) {
  lock->fd = -1;
  const int fd = open_node(device, withoutDevice);
  if (fd == -1) {
    return PI_BOARD_LOCK_REFUSED;
  }
  uint32_t waited = 0;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock->fd = fd;
      return PI_BOARD_LOCK_TAKEN;
    }
    if (errno == EINTR) {
      continue;
    }
    const bool held = errno == EWOULDBLOCK;
    if (!held || waited >= DHT_BOARD_LOCK_WAIT_MS) {
      close(fd);
      return held ? PI_BOARD_LOCK_BUSY : PI_BOARD_LOCK_REFUSED;
    }
    sleep_milliseconds(LOCK_POLL_MS);
    waited += LOCK_POLL_MS;
  }
}

void pi_board_lock_release(PiBoardLock *lock) {
  if (lock->fd != -1) {
    // Closing the only descriptor of this open file lets the lock go.
    close(lock->fd);
    lock->fd = -1;
  }
}
