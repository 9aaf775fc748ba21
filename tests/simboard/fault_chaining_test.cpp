// Faults and traps that are not the board's go to whoever handled them
// before the board was attached (the JVM, a sanitizer, the default action).
// Each case runs in a fresh child process that attaches the board itself.

#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "board_fixture.h"

namespace dhttest {
namespace {

void say(const char *text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void earlier_segv_handler(int, siginfo_t *, void *) {
  say("earlier SIGSEGV handler ran\n");
  _exit(3);
}

void earlier_trap_handler(int) {
  say("earlier SIGTRAP handler ran\n");
  _exit(4);
}

// A no-access page of the test's own, outside the board's block.
volatile int *foreign_page() {
  void *page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int *>(page);
}

void attach_and_check_board() {
  volatile uint32_t *gpio = nullptr;
  if (simboard::attach(&gpio) != 0) {
    say("attach failed\n");
    _exit(10);
  }
  gpio[1] = 0x1234;
  if (gpio[1] != 0x1234) {
    say("the board did not answer\n");
    _exit(11);
  }
}

class FaultChaining : public ::testing::Test {
 protected:
  // Each child must attach the board itself. A process that has not attached
  // it yet (CTest runs one test per process) can simply fork; otherwise the
  // child starts the program afresh, which qemu-arm cannot do (no binfmt).
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, simboard::block() == nullptr ? "fast" : "threadsafe");
  }
};

TEST_F(FaultChaining, ForeignFaultReachesTheEarlierHandler) {
  EXPECT_EXIT(
      {
        struct sigaction action = {};
        action.sa_sigaction = earlier_segv_handler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        attach_and_check_board();
        *foreign_page() = 1;
      },
      ::testing::ExitedWithCode(3), "earlier SIGSEGV handler ran");
}

TEST_F(FaultChaining, ForeignFaultWithoutEarlierHandlerKillsTheProcess) {
  EXPECT_EXIT(
      {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &action, nullptr);
        attach_and_check_board();
        *foreign_page() = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "SIGSEGV outside the simulated register block");
}

TEST_F(FaultChaining, ForeignTrapReachesTheEarlierHandler) {
  EXPECT_EXIT(
      {
        signal(SIGTRAP, earlier_trap_handler);
        attach_and_check_board();
        raise(SIGTRAP);
      },
      ::testing::ExitedWithCode(4), "earlier SIGTRAP handler ran");
}

}  // namespace
}  // namespace dhttest
