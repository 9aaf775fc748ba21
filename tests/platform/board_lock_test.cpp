// The board lock: one reader of the board's own GPIO block at a time, in
// this process or any other, on an object that no other user can replace or
// hold. The board is a stand-in (a Pi 1 whose /dev/gpiomem maps a page of
// memory, no sensor on it); the device nodes are files of the test's
// (stand_in_devices.h sends read-only opens of the devices there).

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pi_dht_read.h"
#include "stand_in_board.h"
#include "stand_in_devices.h"

namespace {

using standin::g_devices;

// The function select bits of a BCM pin (GPFSEL0 holds pins 0 to 9).
uint32_t function_of(const volatile uint32_t *block, int pin) {
  return (block[PI_MMIO_GPFSEL0] >> (3 * pin)) & 7u;
}
constexpr uint32_t FUNCTION_OUTPUT = 1;

void sleep_ms(long ms) {
  const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// A user number that names nobody on this machine: a hostile local user
// with no rights to anything of the test's (no account is made).
uid_t unused_uid() {
  for (uid_t uid = 64000; uid < 65000; ++uid) {
    if (getpwuid(uid) == nullptr && getgrgid(uid) == nullptr) {
      return uid;
    }
  }
  return 0;
}

// In a child: become that user, with no supplementary groups.
bool become(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

class BoardLock : public standin::StandInBoardTest {
 protected:
  void SetUp() override {
    StandInBoardTest::SetUp();
    standin::stand_in_pi1();
    g_devices.gpiomem.openError = 0;
    // A stand-in for /run/lock: sticky and open to every user.
    char pattern[] = "/tmp/board_lock_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    g_devices.runLockFile = directory_ + "/pi_dht-gpio.lock";
  }

  void TearDown() override {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    const std::string remove = "rm -rf '" + directory_ + "'";
    EXPECT_EQ(system(remove.c_str()), 0);
    StandInBoardTest::TearDown();
  }

  // A read on GPIO `pin`, with no sensor there: a timeout once it has the board.
  static int read_pin(int pin = 4) {
    float humidity = 1.0f;
    float temperature = 1.0f;
    return pi_dht_read(DHT_TYPE_DHT22, pin, &humidity, &temperature);
  }

  // A descriptor of a device's node with flock(operation) on it, as another
  // reader (or another copy of the library) would hold it; -1 if not had.
  static int hold(const standin::Device &device, int operation) {
    const int fd = open(device.node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd != -1 && flock(fd, operation | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  static bool lock_is_free(const standin::Device &device) {
    const int fd = hold(device, LOCK_EX);
    if (fd != -1) {
      close(fd);
    }
    return fd != -1;
  }

  // Mapped by the read that was refused (the map comes first, and writes
  // nothing), and not a word written.
  static void expect_no_register_touched() {
    ASSERT_NE(pi_mmio_gpio, nullptr);
    for (int word = 0; word < PI_GPIO_BLOCK_LENGTH / 4; ++word) {
      ASSERT_EQ(pi_mmio_gpio[word], 0u) << "word " << word;
    }
  }

  // A child that runs `work` and then waits to be killed; its pid, once
  // `work` has told the pipe what it managed ('y' or 'n').
  template <class Work>
  char start_child(const Work &work) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      const char ok = work() ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      for (;;) {
        pause();
      }
    }
    close(ready[1]);
    children_.push_back(child);
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    return ok;
  }

  std::string directory_;
  std::vector<pid_t> children_;
};

// Another process reading the board, here a child that only holds the lock.
TEST_F(BoardLock, AReadWaitsForAnotherProcesssReadAndThenGivesUpTouchingNothing) {
  ASSERT_EQ(start_child([] {
              const int fd = open("/dev/gpiomem", O_RDONLY);
              return fd != -1 && flock(fd, LOCK_EX) == 0;
            }),
            'y');

  EXPECT_EQ(read_pin(), DHT_READ_BUSY);
  expect_no_register_touched();

  kill(children_.back(), SIGKILL);
  waitpid(children_.back(), nullptr, 0);
  children_.pop_back();
  // The lock went with the process: the next read has the board.
  EXPECT_EQ(read_pin(), DHT_READ_TIMEOUT);
}

// Another copy of the library in this process (a second Java class loader's)
// takes the lock through a descriptor of its own: the same as another process.
TEST_F(BoardLock, AReadWaitsForAnotherDescriptorsLockInThisProcess) {
  const int fd = hold(g_devices.gpiomem, LOCK_EX);
  ASSERT_NE(fd, -1);

  EXPECT_EQ(read_pin(), DHT_READ_BUSY);
  expect_no_register_touched();

  close(fd);
  EXPECT_EQ(read_pin(), DHT_READ_TIMEOUT);
}

// Held for the read, let go after it; nothing made or opened in /run/lock,
// so the lock works where /run is read-only (a unit with ProtectSystem=strict).
TEST_F(BoardLock, AReadHoldsTheLockWhileItWorksTheLineAndLetsItGo) {
  std::atomic<bool> done{false};
  std::atomic<bool> sawHeld{false};
  std::thread watcher([&] {
    while (!done.load() && !sawHeld.load()) {
      if (!lock_is_free(g_devices.gpiomem)) {
        sawHeld = true;
      }
    }
  });
  const int status = read_pin();
  done = true;
  watcher.join();

  EXPECT_EQ(status, DHT_READ_TIMEOUT);
  EXPECT_TRUE(sawHeld.load()) << "the lock was never held during the read";
  EXPECT_TRUE(lock_is_free(g_devices.gpiomem));
  EXPECT_EQ(g_devices.runLockOpens, 0);
  // The pin was let go: an input again.
  EXPECT_EQ(function_of(pi_mmio_gpio, 4), 0u);
}

// The object locked is the node that every reader of that block may open,
// whichever device mapped it: root through /dev/mem and a user in group gpio
// through /dev/gpiomem exclude each other. A lock on any other node is
// nothing to the read.
using standin::Devices;

struct LockNodeCase {
  const char *name;
  bool pi5;
  int memOpenError;
  int gpiomemOpenError;  // /dev/gpiomem, or on the Pi 5 /dev/gpiomem0
  standin::Device Devices::*locked;
};

class LockNode : public BoardLock, public testing::WithParamInterface<LockNodeCase> {};

TEST_P(LockNode, TheReadLocksTheNodeThatEveryReaderOfTheBlockShares) {
  const LockNodeCase &c = GetParam();
  if (c.pi5) {
    standin::stand_in_pi5();
  }
  g_devices.mem.openError = c.memOpenError;
  (c.pi5 ? g_devices.gpiomem0 : g_devices.gpiomem).openError = c.gpiomemOpenError;

  for (standin::Device Devices::*node : {&Devices::mem, &Devices::gpiomem, &Devices::gpiomem0}) {
    const bool theLock = node == c.locked;
    SCOPED_TRACE((g_devices.*node).node + (theLock ? " (the lock)" : " (not the lock)"));
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
    const int fd = hold(g_devices.*node, LOCK_EX);
    ASSERT_NE(fd, -1);
    const int status = read_pin();
    close(fd);
    if (theLock) {
      EXPECT_EQ(status, DHT_READ_BUSY);
    } else {
      EXPECT_NE(status, DHT_READ_BUSY);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LockNode,
    testing::Values(LockNodeCase{"GroupGpio", false, EACCES, 0, &Devices::gpiomem},
                    LockNodeCase{"RootThroughDevMem", false, 0, 0, &Devices::gpiomem},
                    LockNodeCase{"RootWithoutGpiomem", false, 0, ENOENT, &Devices::mem},
                    LockNodeCase{"Pi5", true, 0, 0, &Devices::gpiomem0}),
    [](const testing::TestParamInfo<LockNodeCase> &info) { return std::string(info.param.name); });

// Root mapped /dev/mem, but the gpiomem node, there, does not open: locking
// /dev/mem instead would split the lock from the group's readers. Refused,
// never read unlocked.
TEST_F(BoardLock, WhereTheLockCannotBeHadTheReadIsRefused) {
  g_devices.mem.openError = 0;
  g_devices.gpiomem.openError = EACCES;
  EXPECT_EQ(read_pin(), DHT_READ_BUSY);
  expect_no_register_touched();
  EXPECT_EQ(g_devices.gpiomem.lockOpens, 1);
  EXPECT_EQ(g_devices.mem.lockOpens, 0);
}

// A block that the caller put into pi_mmio_gpio is the caller's affair.
TEST_F(BoardLock, ACallersOwnBlockIsReadWithoutTheLock) {
  static uint32_t block[PI_GPIO_BLOCK_LENGTH / 4];
  pi_mmio_gpio = block;
  EXPECT_EQ(read_pin(), DHT_READ_TIMEOUT);
  EXPECT_EQ(g_devices.mem.lockOpens + g_devices.gpiomem.lockOpens + g_devices.gpiomem0.lockOpens,
            0);
  EXPECT_EQ(g_devices.runLockOpens, 0);
}

// What another user can do, tried by a child that becomes a user with no
// rights to the devices (their nodes are root's, mode 0600). As root only.
class HostileUser : public BoardLock {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root, to become another user";
    }
    BoardLock::SetUp();
    user_ = unused_uid();
    ASSERT_NE(user_, 0u);
  }

  uid_t user_ = 0;
};

// The user makes the lock file's name first in the shared directory, then
// keeps renaming a fresh file of its own over it, and tries the same with
// the device's node. Two readers in two processes, of GPIO 1 and GPIO 4,
// the second starting while the first works its line: with one lock, the
// two pins are never outputs at once.
TEST_F(HostileUser, RenamingFilesOverTheLockSplitsNothing) {
  void *page = mmap(nullptr, PI_GPIO_BLOCK_LENGTH, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  g_devices.page = page;
  const volatile uint32_t *block = static_cast<volatile uint32_t *>(page);

  const std::string lockName = g_devices.runLockFile;
  const std::string node = g_devices.gpiomem.node;
  const std::string fresh = directory_ + "/fresh";
  ASSERT_EQ(start_child([&] {
              if (!become(user_)) {
                return false;
              }
              const int first = open(lockName.c_str(), O_RDONLY | O_CREAT, 0644);
              if (first == -1) {
                return false;
              }
              close(first);
              const pid_t attacker = fork();
              if (attacker != 0) {
                return attacker != -1;
              }
              prctl(PR_SET_PDEATHSIG, SIGKILL);
              for (;;) {
                const int fd = open(fresh.c_str(), O_RDONLY | O_CREAT, 0644);
                if (fd != -1) {
                  close(fd);
                }
                rename(fresh.c_str(), lockName.c_str());
                (void)!rename(lockName.c_str(), node.c_str());  // refused: /dev is not theirs
                sleep_ms(2);
              }
            }),
            'y');

  constexpr int ROUNDS = 3;
  int overlaps = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t readers[2] = {-1, -1};
    int started = 0;
    bool bothOutputs = false;
    for (int pin : {1, 4}) {
      const pid_t reader = fork();
      ASSERT_NE(reader, -1);
      if (reader == 0) {
        _exit(read_pin(pin) == DHT_READ_BUSY ? 2 : 0);
      }
      readers[started++] = reader;
      if (pin == 1) {
        // The second reader starts once the first works its line (bounded).
        for (int wait = 0; wait < 5000 && function_of(block, 1) != FUNCTION_OUTPUT; ++wait) {
          sleep_ms(1);
        }
        ASSERT_EQ(function_of(block, 1), FUNCTION_OUTPUT) << "the first read never began";
        sleep_ms(20);
      }
    }
    int exited = 0;
    int statuses[2] = {0, 0};
    while (exited < 2) {
      bothOutputs = bothOutputs || (function_of(block, 1) == FUNCTION_OUTPUT &&
                                    function_of(block, 4) == FUNCTION_OUTPUT);
      for (int i = 0; i < 2; ++i) {
        if (readers[i] != -1 && waitpid(readers[i], &statuses[i], WNOHANG) == readers[i]) {
          readers[i] = -1;
          ++exited;
        }
      }
    }
    overlaps += bothOutputs ? 1 : 0;
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0) << "the second reader was BUSY";
  }
  EXPECT_EQ(overlaps, 0) << "both pins were outputs at once: two readers held the lock";
  munmap(page, PI_GPIO_BLOCK_LENGTH);
}

// The user takes a shared lock on everything it can open: the lock file's
// name in the shared directory (made by it first) and the device's node
// (refused). Reads go on as if it were not there.
TEST_F(HostileUser, AUserWithoutGpioRightsCannotHoldTheLock) {
  const std::string lockName = g_devices.runLockFile;
  ASSERT_EQ(start_child([&] {
              if (!become(user_)) {
                return false;
              }
              const int file = open(lockName.c_str(), O_RDONLY | O_CREAT, 0644);
              const int device = open("/dev/gpiomem", O_RDONLY);
              if (device != -1) {
                return false;  // the test's node should not open to this user
              }
              return file != -1 && flock(file, LOCK_SH) == 0;
            }),
            'y');

  EXPECT_EQ(read_pin(), DHT_READ_TIMEOUT);
}

}  // namespace
