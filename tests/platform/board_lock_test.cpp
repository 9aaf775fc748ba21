// The board lock: one reader of the board's own GPIO block at a time, in
// this process or any other. The board is a stand-in (a Pi 1 whose
// /dev/gpiomem maps a page of memory, no sensor on it), the lock file a
// file of the test's (stand_in_devices.h sends the library's opens of
// DHT_BOARD_LOCK_FILE there).

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "pi_dht_read.h"
#include "stand_in_board.h"
#include "stand_in_devices.h"

namespace {

using standin::g_devices;

class BoardLock : public standin::StandInBoardTest {
 protected:
  void SetUp() override {
    StandInBoardTest::SetUp();
    standin::stand_in_pi1();
    g_devices.gpiomem.openError = 0;
    char pattern[] = "/tmp/board_lock_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    g_devices.lockFile = directory_ + "/pi_dht-gpio.lock";
  }

  void TearDown() override {
    unlink(g_devices.lockFile.c_str());
    unlink((directory_ + "/elsewhere").c_str());
    rmdir(g_devices.lockFile.c_str());
    rmdir(directory_.c_str());
    StandInBoardTest::TearDown();
  }

  // A read on GPIO 4, with no sensor there: a timeout once it has the board.
  static int read_pin4() {
    float humidity = 1.0f;
    float temperature = 1.0f;
    return pi_dht_read(DHT_TYPE_DHT22, 4, &humidity, &temperature);
  }

  // Whether the lock is free now, tried through a descriptor of its own.
  bool lock_is_free() const {
    const int fd = open(g_devices.lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
      return true;  // not even made yet
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  // Mapped by the read that was refused (the map comes first, and writes
  // nothing), and not a word written.
  static void expect_no_register_touched() {
    ASSERT_NE(pi_mmio_gpio, nullptr);
    for (int word = 0; word < PI_GPIO_BLOCK_LENGTH / 4; ++word) {
      ASSERT_EQ(pi_mmio_gpio[word], 0u) << "word " << word;
    }
  }

  std::string directory_;
};

// Another process reading the board, here a child that only holds the lock.
TEST_F(BoardLock, AReadWaitsForAnotherProcesssReadAndThenGivesUpTouchingNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const int fd = open(g_devices.lockFile.c_str(), O_RDONLY | O_CREAT, 0644);
    const char ok = fd != -1 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  EXPECT_EQ(read_pin4(), DHT_READ_BUSY);
  expect_no_register_touched();

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // The lock went with the process: the next read has the board.
  EXPECT_EQ(read_pin4(), DHT_READ_TIMEOUT);
}

// Another copy of the library in this process (a second Java class loader's)
// takes the lock through a descriptor of its own: the same as another process.
TEST_F(BoardLock, AReadWaitsForAnotherDescriptorsLockInThisProcess) {
  const int fd = open(g_devices.lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  EXPECT_EQ(read_pin4(), DHT_READ_BUSY);
  expect_no_register_touched();

  close(fd);
  EXPECT_EQ(read_pin4(), DHT_READ_TIMEOUT);
}

// Held for the read, let go after it; made readable for every user whatever
// the umask, so that any reader can take it.
TEST_F(BoardLock, AReadHoldsTheLockWhileItWorksTheLineAndLetsItGo) {
  std::atomic<bool> done{false};
  std::atomic<bool> sawHeld{false};
  std::thread watcher([&] {
    while (!done.load() && !sawHeld.load()) {
      if (!lock_is_free()) {
        sawHeld = true;
      }
    }
  });
  const mode_t umaskBefore = umask(077);
  const int status = read_pin4();
  umask(umaskBefore);
  done = true;
  watcher.join();

  EXPECT_EQ(status, DHT_READ_TIMEOUT);
  EXPECT_TRUE(sawHeld.load()) << "the lock was never held during the read";
  EXPECT_TRUE(lock_is_free());
  struct stat file = {};
  ASSERT_EQ(stat(g_devices.lockFile.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  // The pin was let go: an input again.
  EXPECT_EQ((pi_mmio_gpio[PI_MMIO_GPFSEL0] >> 12) & 7u, 0u);
}

// The lock file sits where every user may write: what another user planted
// there is neither followed nor waited for, and refused at once.
TEST_F(BoardLock, ALockFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const std::string elsewhere = directory_ + "/elsewhere";
  for (const char *what : {"FIFO", "link", "directory"}) {
    SCOPED_TRACE(what);
    unlink(g_devices.lockFile.c_str());
    rmdir(g_devices.lockFile.c_str());
    pi_mmio_gpio = nullptr;
    const std::string planted = what;
    if (planted == "FIFO") {
      ASSERT_EQ(mkfifo(g_devices.lockFile.c_str(), 0666), 0);
    } else if (planted == "link") {
      const int target = open(elsewhere.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_NE(target, -1);
      close(target);
      ASSERT_EQ(symlink(elsewhere.c_str(), g_devices.lockFile.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(g_devices.lockFile.c_str(), 0755), 0);
    }
    EXPECT_EQ(read_pin4(), DHT_READ_BUSY);
    expect_no_register_touched();
  }
}

// No /run/lock (a bare container): the read goes on, unlocked.
TEST_F(BoardLock, WhereNoLockFileCanBeMadeTheReadGoesOn) {
  g_devices.lockFile = directory_ + "/missing/pi_dht-gpio.lock";
  EXPECT_EQ(read_pin4(), DHT_READ_TIMEOUT);
  EXPECT_GT(g_devices.lockOpens, 0);
}

// A block that the caller put into pi_mmio_gpio is the caller's affair.
TEST_F(BoardLock, ACallersOwnBlockIsReadWithoutTheLock) {
  static uint32_t block[PI_GPIO_BLOCK_LENGTH / 4];
  pi_mmio_gpio = block;
  EXPECT_EQ(read_pin4(), DHT_READ_TIMEOUT);
  EXPECT_EQ(g_devices.lockOpens, 0);
}

}  // namespace
