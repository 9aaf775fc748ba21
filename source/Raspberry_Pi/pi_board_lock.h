// The board lock: one reader of the GPIO block at a time across processes,
// and across copies of the library in one process (two Java class loaders
// each load one). Internal to the library; the lock file's name and the
// wait are public (pi_dht_read.h), so that other programs can take it too.
//
// An advisory flock(2) on DHT_BOARD_LOCK_FILE, which every user may open
// for reading (a lock needs no more): it is taken through a descriptor of
// its own per read, so two reads exclude each other whichever process,
// library copy or thread makes them, and the kernel lets it go when the
// process ends, however it ends.
#ifndef PI_BOARD_LOCK_H
#define PI_BOARD_LOCK_H

// Outcomes of pi_board_lock_take.
enum {
  PI_BOARD_LOCK_TAKEN = 0,
  // No lock file can be made (no /run/lock, as in a bare container, or no
  // right to create files there): the read goes on without the lock.
  PI_BOARD_LOCK_UNAVAILABLE = 1,
  // Held by another reader for longer than DHT_BOARD_LOCK_WAIT_MS.
  PI_BOARD_LOCK_BUSY = 2,
  // The lock file is there but cannot be taken: not a regular file (a link,
  // a FIFO), or not open to this user.
  PI_BOARD_LOCK_REFUSED = 3
};

struct PiBoardLock {
  int fd;  // the locked descriptor, -1 when none is held
};

// Takes the lock, waiting up to DHT_BOARD_LOCK_WAIT_MS for another reader
// to let it go. lock->fd is -1 unless the outcome is PI_BOARD_LOCK_TAKEN.
int pi_board_lock_take(PiBoardLock *lock);

// Lets the lock go (nothing when none is held).
void pi_board_lock_release(PiBoardLock *lock);

#endif  // PI_BOARD_LOCK_H
