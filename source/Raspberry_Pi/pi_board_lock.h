// The board lock: one reader of the GPIO block at a time across processes,
// and across copies of the library in one process (two Java class loaders
// each load one). Internal to the library; how long a read waits for it is
// public (DHT_BOARD_LOCK_WAIT_MS, common_dht_read.h).
//
// An exclusive flock(2) on the node of the board's GPIO device, the one
// that every reader of the block may open (/dev/gpiomem, on a Pi 5
// /dev/gpiomem0), whichever device mapped the block: root through /dev/mem
// and a user in group gpio lock the same object. Only /dev/mem is locked
// where that node is not there at all (then only root can read). The node
// sits in /dev, which no other user can write: nobody can replace it, and
// nobody without the right to open it, that is to work the registers
// anyway, can hold it. No lock file is made anywhere, so the lock works on
// a read-only /run too. It is taken through a descriptor of its own per
// read, so two reads exclude each other whichever process, library copy or
// thread makes them, and the kernel lets it go when the process ends,
// however it ends.
#ifndef PI_BOARD_LOCK_H
#define PI_BOARD_LOCK_H

// Outcomes of pi_board_lock_take.
enum {
  PI_BOARD_LOCK_TAKEN = 0,
  // Held by another reader for longer than DHT_BOARD_LOCK_WAIT_MS.
  PI_BOARD_LOCK_BUSY = 2,
  // The node cannot be opened or locked: the read must not go on.
  PI_BOARD_LOCK_REFUSED = 3
};

struct PiBoardLock {
  int fd;  // the locked descriptor, -1 when none is held
};

// Takes the lock on `device`, or on `withoutDevice` (when not null) where
// `device` is not there at all, waiting up to DHT_BOARD_LOCK_WAIT_MS for
// another reader to let it go. lock->fd is -1 unless the outcome is
// PI_BOARD_LOCK_TAKEN.
int pi_board_lock_take(PiBoardLock *lock, const char *device, const char *withoutDevice);

// Lets the lock go (nothing when none is held).
void pi_board_lock_release(PiBoardLock *lock);

#endif  // PI_BOARD_LOCK_H
