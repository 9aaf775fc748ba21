// What the fault backends' test programs share: a recorder in place of the
// board core, the no-access register page and a second one that the handler
// installed before the backend takes, the table-driven test of the emulated
// accesses, the tests that every access is seen and that other faults are
// passed on, and the test that refused instructions stop the process. Each
// program brings its instruction tables (CASES, REFUSED) and instantiates
// the two parameterised tests over them.
//
// Included once, by the test program, after defining
//   FAULT_BACKEND_TEST  the test suite's name (FaultBackendArm, ...);
// within the anonymous namespace before the include:
//   Register            the type of a core register, what a load leaves in
//                       its destination.
#ifndef FAULT_BACKEND_TEST_COMMON_H
#define FAULT_BACKEND_TEST_COMMON_H

#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "register_access.h"

#define FAULT_BACKEND_JOIN_(first, second) first##second
#define FAULT_BACKEND_JOIN(first, second) FAULT_BACKEND_JOIN_(first, second)
// The suite of the instructions the backend refuses.
#define FAULT_BACKEND_REFUSES FAULT_BACKEND_JOIN(FAULT_BACKEND_TEST, Refuses)

namespace {

struct Access {
  int count;
  unsigned word;
  bool store;
  uint32_t value;
};
Access g_last_access;

// Negative as a 32-bit integer, so that a sign extension shows.
constexpr uint32_t value_of_word(unsigned word) { return 0xA5000000u | word; }

}  // namespace

namespace simboard {
uint32_t on_load(unsigned wordIndex) {
  g_last_access = {g_last_access.count + 1, wordIndex, false, 0};
  return value_of_word(wordIndex);
}
void on_store(unsigned wordIndex, uint32_t value) {
  g_last_access = {g_last_access.count + 1, wordIndex, true, value};
}
}  // namespace simboard

namespace {

constexpr size_t PAGE = 4096;
uintptr_t g_block = 0;

// A second no-access page, handled by the handler that was there before the
// backend: it opens the page and lets the access run.
uintptr_t g_other_page = 0;
volatile uintptr_t g_previous_handler_address = 0;

void previous_handler(int, siginfo_t *info, void *) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address - g_other_page < PAGE) {
    g_previous_handler_address = address;
    mprotect(reinterpret_cast<void *>(g_other_page), PAGE, PROT_READ | PROT_WRITE);
    return;
  }
  signal(SIGSEGV, SIG_DFL);
}

// What one instruction left behind: the whole destination register (or the
// value stored), and the base register afterwards.
struct Outcome {
  Register result;
  uintptr_t base;
};

struct Case {
  const char *name;
  Outcome (*run)();
  unsigned word;
  bool store;
  Register expected;   // the destination register after a load, or the value stored
  intptr_t baseAfter;  // offset of the base register from the block afterwards
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Each run starts its base register at an offset from the block chosen so
// that the access reaches the word the case names.
#define BASE(offset) (g_block + static_cast<uintptr_t>(offset))

class FAULT_BACKEND_TEST : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() {
    if (g_block != 0) {
      return;
    }
    void *page = mmap(nullptr, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void *other = mmap(nullptr, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    ASSERT_NE(other, MAP_FAILED);
    g_block = reinterpret_cast<uintptr_t>(page);
    g_other_page = reinterpret_cast<uintptr_t>(other);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = previous_handler;
    action.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
    simboard::install_fault_backend(page, PAGE);
  }
};

TEST_P(FAULT_BACKEND_TEST, EmulatesTheAccess) {
  const Case &c = GetParam();
  const int before = g_last_access.count;
  const Outcome outcome = c.run();
  EXPECT_EQ(g_last_access.count, before + 1) << "exactly one access";
  EXPECT_EQ(g_last_access.word, c.word);
  EXPECT_EQ(g_last_access.store, c.store);
  if (c.store) {
    EXPECT_EQ(g_last_access.value, c.expected);
  } else {
    EXPECT_EQ(outcome.result, c.expected) << "destination register";
  }
  EXPECT_EQ(outcome.base, BASE(c.baseAfter)) << "base register afterwards";
}

// The fault handler runs with the page still closed: a second access right
// after the first must fault (and be emulated) again.
TEST_F(FAULT_BACKEND_TEST, EveryAccessIsSeen) {
  volatile uint32_t *registers = reinterpret_cast<volatile uint32_t *>(g_block);
  const int before = g_last_access.count;
  uint32_t sum = 0;
  for (int i = 0; i < 100; i++) {
    sum += registers[13];
  }
  registers[7] = sum;
  EXPECT_EQ(g_last_access.count, before + 101);
  EXPECT_EQ(g_last_access.value, 100 * value_of_word(13));
}

TEST_F(FAULT_BACKEND_TEST, FaultsElsewhereGoToThePreviousHandler) {
  volatile uint32_t *other = reinterpret_cast<volatile uint32_t *>(g_other_page);
  const int before = g_last_access.count;
  EXPECT_EQ(other[3], 0u);
  EXPECT_EQ(g_previous_handler_address, g_other_page + 12);
  EXPECT_EQ(g_last_access.count, before) << "the board saw nothing";
}

TEST_F(FAULT_BACKEND_TEST, AFaultThatNoHandlerTakesStillKillsTheProcess) {
  EXPECT_EXIT(
      {
        volatile uint32_t *nowhere = static_cast<volatile uint32_t *>(
            mmap(nullptr, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        (void)nowhere[0];
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

// An access the backend does not emulate, and what the message it must stop
// the process with says (a regular expression).
struct Refused {
  const char *name;
  void (*run)();
  const char *message;
};

void PrintTo(const Refused &r, std::ostream *out) { *out << r.name; }

class FAULT_BACKEND_REFUSES : public ::testing::TestWithParam<Refused> {
 protected:
  static void SetUpTestSuite() { FAULT_BACKEND_TEST::SetUpTestSuite(); }
};

TEST_P(FAULT_BACKEND_REFUSES, OtherAccessesStopTheProcessWithAMessage) {
  EXPECT_DEATH(GetParam().run(), GetParam().message);
}

}  // namespace

#endif
