// The board lock of pi_board_lock.h.

#include "pi_board_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pi_dht_read.h"

namespace {

// Readable by every user, so that anyone who may read the board may take
// the lock; set explicitly, whatever the creator's umask.
constexpr mode_t LOCK_FILE_MODE = 0644;

// How often a held lock is tried again while the read waits for it: a
// read holds it about 520 ms, so this costs the waiter at most 2 %.
constexpr uint32_t LOCK_POLL_MS = 10;

// Never follows a link and never waits for a FIFO's other end: the lock
// file sits in a directory that every user may write to.
constexpr int OPEN_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int open_retrying(const char *path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

// The lock file, opened (made first if need be), or -1 with *outcome set.
// An existing file is opened without O_CREAT: in a sticky directory the
// kernel refuses O_CREAT on another user's file (fs.protected_regular).
int open_lock_file(int *outcome) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open_retrying(DHT_BOARD_LOCK_FILE, OPEN_FLAGS, 0);
    if (fd != -1) {
      return fd;
    }
    if (errno != ENOENT) {
      *outcome = PI_BOARD_LOCK_REFUSED;
      return -1;
    }
    fd = open_retrying(DHT_BOARD_LOCK_FILE, OPEN_FLAGS | O_CREAT | O_EXCL, LOCK_FILE_MODE);
    if (fd != -1) {
      fchmod(fd, LOCK_FILE_MODE);
      return fd;
    }
    if (errno != EEXIST) {
      *outcome = PI_BOARD_LOCK_UNAVAILABLE;
      return -1;
    }
    // Made by another reader just now: open that one.
  }
  *outcome = PI_BOARD_LOCK_REFUSED;
  return -1;
}

bool is_regular_file(int fd) {
  struct statx status = {};
  return statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &status) == 0 && S_ISREG(status.stx_mode);
}

}  // namespace

int pi_board_lock_take(PiBoardLock *lock) {
  lock->fd = -1;
  int outcome = PI_BOARD_LOCK_TAKEN;
  const int fd = open_lock_file(&outcome);
  if (fd == -1) {
    return outcome;
  }
  if (!is_regular_file(fd)) {
    close(fd);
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
