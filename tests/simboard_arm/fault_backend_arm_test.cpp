// The ARM fault backend on its own: each addressing form of LDR / STR that
// may reach the register block, run as a real instruction against a
// no-access page, must turn into the right word access, leave the right
// value in the destination register and the right address in a written-back
// base register. Other accesses stop the process with a message; faults
// elsewhere go to the handler installed before the backend.
//
// The board core is replaced by a recorder, so that only the backend is
// under test.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "register_access.h"

namespace {

// The most recent access seen by the recorder. The count runs on across tests and is not reset, so
// a test compares it with a count taken beforehand. For a load, value is 0.
struct Access {
  int count;
  unsigned word;
  bool store;
  uint32_t value;
};
Access g_last_access;

// Puts the word index in the low bits, so a load that reached the wrong word shows in its result:
// word 13 gives 0xA500000D.
uint32_t value_of_word(unsigned word) { return 0xA5000000u | word; }

}  // namespace

namespace simboard {
// Stands in for the board core on loads. What it returns is what the test later expects in the
// destination register.
uint32_t on_load(unsigned wordIndex) {
  g_last_access = {g_last_access.count + 1, wordIndex, false, 0};
  return value_of_word(wordIndex);
}
// Takes the place of the board core on stores and keeps the value, the sole evidence of what the
// instruction transferred.
void on_store(unsigned wordIndex, uint32_t value) {
  g_last_access = {g_last_access.count + 1, wordIndex, true, value};
}
}  // namespace simboard

namespace {

constexpr size_t PAGE = 4096;
// Address of the no-access page that plays the register block. It stays 0 until the suite is set
// up, which also marks whether the setup has run.
uintptr_t g_block = 0;

// A second no-access page, handled by the handler that was there before the
// backend: it opens the page and lets the access run.
uintptr_t g_other_page = 0;
// Volatile because a signal handler writes it in the middle of ordinary code, where the compiler
// sees no call.
volatile uintptr_t g_previous_handler_address = 0;

// Returning from a SIGSEGV handler runs the faulting instruction again. For the second page that
// retry succeeds, because the page has been opened; for other addresses it faults again under the
// default action and ends the process.
void previous_handler(int, siginfo_t *info, void *) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // The subtraction is unsigned, so an address below the page wraps to a huge number and one
  // comparison checks both ends.
  if (address - g_other_page < PAGE) {
    g_previous_handler_address = address;
    mprotect(reinterpret_cast<void *>(g_other_page), PAGE, PROT_READ | PROT_WRITE);
    return;
  }
  signal(SIGSEGV, SIG_DFL);
}

// What one instruction left behind: the destination register (or the value
// stored), and the base register afterwards.
struct Outcome {
  // Compared with the expected value for loads only; a store is judged by what the recorder got.
  uint32_t result;
  uintptr_t base;
};

// One instruction to run and what it must leave behind. The rows are filled by position, so the
// order of the fields matters.
struct Case {
  const char *name;
  // A plain function pointer, so the lambdas capture nothing. They read g_block when called, which
  // matters because the table is built before the page is mapped.
  Outcome (*run)();
  // Index of the 32-bit word, which is the byte offset divided by 4: offset 52 is word 13.
  unsigned word;
  bool store;
  uint32_t expected;   // the loaded value, or the stored one
  intptr_t baseAfter;  // offset of the base register from the block afterwards
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Each run starts its base register at an offset from the block chosen so
// that the access reaches the word the case names.
#define BASE(offset) (g_block + static_cast<uintptr_t>(offset))

// The loads aim at byte 52 (word 13); the stores aim at bytes 28, 40 and 0 (words 7, 10 and 0).
const Case CASES[] = {
    {"LoadImmediate",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value;
       // The early-clobber mark keeps the destination out of the base register; that overlap has a
       // row of its own below.
       asm volatile("ldr %0, [%1, #52]" : "=&r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadNegativeImmediate",
     [] {
       uintptr_t base = BASE(56);
       uint32_t value;
       asm volatile("ldr %0, [%1, #-4]" : "=&r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 56},
    {"LoadIntoItsBaseRegister",
     [] {
       uintptr_t base = BASE(0);
       uintptr_t register_ = base;
       // One register is both base and destination, so the address must be worked out before the
       // loaded value overwrites it. The base reported is the untouched copy.
       asm volatile("ldr %0, [%0, #52]" : "+r"(register_) : : "memory");
       return Outcome{static_cast<uint32_t>(register_), base};
     },
     13, false, value_of_word(13), 0},
    {"LoadRegisterShiftedLeft",
     [] {
       uintptr_t base = BASE(0);
       uint32_t index = 13, value;
       asm volatile("ldr %0, [%1, %2, lsl #2]" : "=&r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadNegativeRegister",
     [] {
       uintptr_t base = BASE(60);
       uint32_t offset = 8, value;
       // The offset register is subtracted: 60 - 8 = 52.
       asm volatile("ldr %0, [%1, -%2]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 60},
    {"LoadRegisterShiftedRight",
     [] {
       uintptr_t base = BASE(0);
       uint32_t offset = 104, value;
       asm volatile("ldr %0, [%1, %2, lsr #1]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadRegisterShiftedRightArithmetic",
     [] {
       uintptr_t base = BASE(56);
       uint32_t offset = static_cast<uint32_t>(-16), value;  // -16 >> 2 = -4
       // The shift must keep the sign: 56 - 4 = 52. A logical shift would give 0x3FFFFFFC and miss
       // the block.
       asm volatile("ldr %0, [%1, %2, asr #2]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 56},
    {"LoadRegisterRotated",
     [] {
       uintptr_t base = BASE(0);
       uint32_t offset = 0x340, value;  // rotated right by 4: 0x34
       asm volatile("ldr %0, [%1, %2, ror #4]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadRegisterRotatedThroughCarry",
     [] {
       // With the carry set, rrx of 0x68 is 0x80000034; the base makes up
       // the 0x80000000 by wrapping around.
       uintptr_t base = BASE(-0x80000000LL);
       uint32_t offset = 0x68, value;
       // Comparing a register with itself sets the carry. Both instructions share one asm
       // statement so that the compiler cannot place anything that changes the flags between them.
       asm volatile("cmp %2, %2\n\tldr %0, [%1, %2, rrx]"
                    : "=&r"(value)
                    : "r"(base), "r"(offset)
                    : "cc", "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), -0x80000000LL},
    {"LoadPreIndexedWithWriteBack",
     [] {
       uintptr_t base = BASE(48);
       uint32_t value;
       // The sum 48 + 4 = 52 is both the address accessed and the new base. The "+r" constraint
       // tells the compiler that the base register changes.
       asm volatile("ldr %0, [%1, #4]!" : "=&r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 52},
    {"LoadPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint32_t value;
       // The access uses the old base, 52; the 4 is added afterwards, leaving 56.
       asm volatile("ldr %0, [%1], #4" : "=&r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 56},
    {"LoadPostIndexedByNegativeShiftedRegister",
     [] {
       uintptr_t base = BASE(52);
       uint32_t offset = 6, value;
       // The access is at 52, then the base drops by 6 << 1 = 12 to 40.
       asm volatile("ldr %0, [%1], -%2, lsl #1"
                    : "=&r"(value), "+r"(base)
                    : "r"(offset)
                    : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 40},
    {"LoadRegisterOffsetWithWriteBack",
     [] {
       uintptr_t base = BASE(40);
       uint32_t offset = 12, value;
       asm volatile("ldr %0, [%1, %2]!" : "=&r"(value), "+r"(base) : "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 52},
    {"LoadWhenItsConditionHolds",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value = 0;
       // Comparing equal values makes the eq condition true. The value starts at 0, so a load that
       // was wrongly skipped would show.
       asm volatile("cmp %1, %1\n\tldreq %0, [%1, #52]" : "+r"(value) : "r"(base) : "cc", "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadWithHighRegisters",
     [] {
       // Pins the operands to r10 and r12 (ip), so the backend must also find registers beyond the
       // low ones in the saved context.
       register uintptr_t base asm("r10") = BASE(0);
       register uint32_t value asm("ip");
       asm volatile("ldr %0, [%1, #52]" : "=r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"StoreImmediate",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value = 0x10;
       asm volatile("str %0, [%1, #28]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x10, 0},
    {"StoreRegisterShiftedLeft",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value = 0x80000000u, index = 10;
       asm volatile("str %0, [%1, %2, lsl #2]" : : "r"(value), "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x80000000u, 0},
    {"StorePreIndexedWithWriteBack",
     [] {
       uintptr_t base = BASE(32);
       uint32_t value = 0x1;
       // The operands are swapped here: %0 is the base, which is written back as 32 - 4 = 28, and
       // %1 is the value.
       asm volatile("str %1, [%0, #-4]!" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x1, 28},
    {"StorePostIndexed",
     [] {
       uintptr_t base = BASE(40);
       uint32_t value = 0x10;
       asm volatile("str %1, [%0], #-8" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x10, 32},
    {"StoreWithHighRegisters",
     [] {
       register uintptr_t base asm("r10") = BASE(0);
       register uint32_t value asm("ip") = 0x4;
       asm volatile("str %0, [%1]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     0, true, 0x4, 0},
};

// Also serves the TEST_F tests, which must not call GetParam because they have no parameter.
class FaultBackendArm : public ::testing::TestWithParam<Case> {
 public:
  // Public, so that the fixture for refused instructions can run the same setup.
  static void SetUpTestSuite() {
    // The setup is reached from several suites. A second pass would map new pages and put
    // previous_handler in place of the backend's handler.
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
    // Must come before the backend is installed, so that this is the handler the backend finds in
    // place.
    ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
    simboard::install_fault_backend(page, PAGE);
  }
};

// Runs one row and compares three things: the recorded access, the transferred value and the base
// register.
TEST_P(FaultBackendArm, EmulatesTheAccess) {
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

INSTANTIATE_TEST_SUITE_P(WordTransfers, FaultBackendArm, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // GoogleTest needs names that are unique and made of letters and
                           // digits, so the rows must keep to that.
                           return info.param.name;
                         });

// The fault handler runs with the page still closed: a second access right
// after the first must fault (and be emulated) again.
TEST_F(FaultBackendArm, EveryAccessIsSeen) {
  // Volatile makes the compiler issue a real load on each pass of the loop instead of reusing the
  // first result.
  volatile uint32_t *registers = reinterpret_cast<volatile uint32_t *>(g_block);
  const int before = g_last_access.count;
  uint32_t sum = 0;
  for (int i = 0; i < 100; i++) {
    sum += registers[13];
  }
  // The sum wraps modulo 2^32, as does the expected product below. This store is access 101, so
  // its value is the one left in the record.
  registers[7] = sum;
  EXPECT_EQ(g_last_access.count, before + 101);
  EXPECT_EQ(g_last_access.value, 100 * value_of_word(13));
}

TEST_F(FaultBackendArm, FaultsElsewhereGoToThePreviousHandler) {
  volatile uint32_t *other = reinterpret_cast<volatile uint32_t *>(g_other_page);
  const int before = g_last_access.count;
  // A fresh anonymous page reads as zero once it is opened. Word 3 lies at byte 12, the address
  // checked next.
  EXPECT_EQ(other[3], 0u);
  EXPECT_EQ(g_previous_handler_address, g_other_page + 12);
  EXPECT_EQ(g_last_access.count, before) << "the board saw nothing";
}

// The faulting read runs in a child process. The address belongs to neither page, so
// previous_handler restores the default action and the repeated fault kills the child.
TEST_F(FaultBackendArm, AFaultThatNoHandlerTakesStillKillsTheProcess) {
  EXPECT_EXIT(
      {
        volatile uint32_t *nowhere = static_cast<volatile uint32_t *>(
            mmap(nullptr, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        (void)nowhere[0];
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace

// A load of the level word in Thumb state, as a Thumb-1 function.
extern "C" uint32_t thumb_load_level(uintptr_t base);
// The .thumb_func mark lets callers switch to Thumb state on the call. The closing .arm and
// .popsection restore the state in which the compiler's own output is assembled.
asm(R"(
  .pushsection .text
  .thumb
  .thumb_func
  .type thumb_load_level, %function
thumb_load_level:
  ldr r0, [r0, #52]
  bx lr
  .size thumb_load_level, . - thumb_load_level
  .arm
  .popsection
)");

namespace {

// An instruction the backend must reject, with a regular expression to be found in what the dying
// process prints to stderr.
struct Refused {
  const char *name;
  void (*run)();
  const char *message;
};

void PrintTo(const Refused &r, std::ostream *out) { *out << r.name; }

// These accesses start inside the block, so it is the kind of instruction, not the address, that
// gets them refused.
const Refused REFUSED[] = {
    {"ByteLoad", [] { asm volatile("ldrb r0, [%0, #52]"
                                   :
                                   : "r"(g_block)
                                   : "r0", "memory"); },
     "simboard: byte access to the register block at pc 0x"},
    {"HalfwordLoad", [] { asm volatile("ldrh r0, [%0, #52]"
                                       :
                                       : "r"(g_block)
                                       : "r0", "memory"); },
     "simboard: not a word load or store on the register block"},
    {"MultipleLoad",
     [] {
       asm volatile("ldm %0, {r0, r1}" : : "r"(g_block) : "r0", "r1", "memory");
     },
     "simboard: not a word load or store on the register block"},
    {"FloatingPointLoad",
     [] {
       asm volatile("vldr s0, [%0, #52]" : : "r"(g_block) : "s0", "memory");
     },
     "simboard: not a word load or store on the register block"},
    {"ThumbCode", [] { thumb_load_level(g_block); },
     "simboard: Thumb code accessed the register block"},
};

// A separate fixture because its parameter type differs from that of the emulated cases.
class FaultBackendArmRefuses : public ::testing::TestWithParam<Refused> {
 protected:
  // Borrows the pages and handlers, so these tests also work when they are run alone or first.
  static void SetUpTestSuite() { FaultBackendArm::SetUpTestSuite(); }
};

TEST_P(FaultBackendArmRefuses, OtherAccessesStopTheProcessWithAMessage) {
  // The instruction runs in a child process, so the test program survives the stop and goes on to
  // the next row.
  EXPECT_DEATH(GetParam().run(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(OtherInstructions, FaultBackendArmRefuses, ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                           return info.param.name;
                         });

}  // namespace
