// The AArch64 fault backend on its own: each form of 32-bit LDR / LDRSW /
// STR that may reach the register block, run as a real instruction against a
// no-access page, must turn into the right word access, leave the right
// value in the whole 64-bit destination register and the right address in a
// written-back base register. Other accesses stop the process with a message
// that carries the instruction word; faults elsewhere go to the handler
// installed before the backend.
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

// What the recorder saw last. The count is not reset between tests, so each test compares it with
// the value it read beforehand.
struct Access {
  int count;
  unsigned word;
  bool store;
  uint32_t value;
};
// Changed while a fault is being handled, in the middle of a test's instruction. The memory
// clobber on the asm statements tells the compiler that memory may have changed across them.
Access g_last_access;

// Negative as a 32-bit integer, so that sign extension shows.
constexpr uint32_t value_of_word(unsigned word) { return 0xA5000000u | word; }

}  // namespace

namespace simboard {
// Stands in for the board: the returned value carries the word index, so a load of the wrong word
// also shows in the destination register. Word 13 gives 0xA500000D.
uint32_t on_load(unsigned wordIndex) {
  g_last_access = {g_last_access.count + 1, wordIndex, false, 0};
  return value_of_word(wordIndex);
}
// Records the value as the backend passes it, already cut to 32 bits.
void on_store(unsigned wordIndex, uint32_t value) {
  g_last_access = {g_last_access.count + 1, wordIndex, true, value};
}
}  // namespace simboard

namespace {

constexpr size_t PAGE = 4096;
// Base address of the trapped page; 0 means that SetUpTestSuite has not run yet.
uintptr_t g_block = 0;

// A second no-access page, handled by the handler that was there before the
// backend: it opens the page and lets the access run.
uintptr_t g_other_page = 0;
// Volatile because the signal handler writes it and the test reads it after an ordinary load.
volatile uintptr_t g_previous_handler_address = 0;

void previous_handler(int, siginfo_t *info, void *) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // The unsigned difference checks both ends at once: an address below the page wraps to a huge
  // number and fails the comparison.
  if (address - g_other_page < PAGE) {
    g_previous_handler_address = address;
    // On return the faulting instruction runs again and now succeeds. The page stays open, so only
    // the first access to it arrives here.
    mprotect(reinterpret_cast<void *>(g_other_page), PAGE, PROT_READ | PROT_WRITE);
    return;
  }
  // For a foreign address, returning runs the instruction again, and the default action then kills
  // the process. Without this line the same fault would repeat for ever.
  signal(SIGSEGV, SIG_DFL);
}

// What one instruction left behind: the whole destination register (or the
// value stored), and the base register afterwards.
struct Outcome {
  uint64_t result;
  uintptr_t base;
};

// One instruction and all that it must leave behind. The run function is a lambda without
// captures, which is why it converts to a plain function pointer and takes its base address from
// g_block.
struct Case {
  const char *name;
  Outcome (*run)();
  // Index of the 32-bit word, the byte offset divided by 4: 52 is word 13, 28 is word 7 and 40 is
  // word 10.
  unsigned word;
  bool store;
  uint64_t expected;   // the destination register after a load, or the value stored
  intptr_t baseAfter;  // offset of the base register from the block afterwards
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Each run starts its base register at an offset from the block chosen so
// that the access reaches the word the case names.
#define BASE(offset) (g_block + static_cast<uintptr_t>(offset))

// Set in the destination before a load: its upper half must be cleared.
constexpr uint64_t DIRTY = 0xDEADBEEFDEADBEEFull;
// Widening from an unsigned type leaves the upper half zero, which is what a 32-bit load must do
// to the whole register.
constexpr uint64_t LEVEL = value_of_word(13);
constexpr uint64_t LEVEL_SIGN_EXTENDED = 0xFFFFFFFF00000000ull | value_of_word(13);

// The asm constraints follow the instruction. A loaded value is "+r", so the preset contents
// really are in the register beforehand, and a base is "+r" only where the instruction writes it
// back.
const Case CASES[] = {
    {"LoadUnsignedOffset",
     [] {
       uintptr_t base = BASE(0);
       uint64_t value = DIRTY;
       asm volatile("ldr %w0, [%1, #52]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadLargestUnsignedOffset",
     [] {
       // 16380 is 4095 * 4, the largest offset of the scaled form. The base lies 16328 bytes below
       // the block, and adding the offset brings the access to byte 52. Only the final address has
       // to be inside the page.
       uintptr_t base = BASE(52 - 16380);
       uint64_t value = DIRTY;
       asm volatile("ldr %w0, [%1, #16380]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 52 - 16380},
    {"LoadIntoItsBaseRegister",
     [] {
       uintptr_t base = BASE(0);
       uint64_t register_ = base;
       // A single operand serves as address and destination, so the backend must work out the
       // address before it overwrites the register. The separate variable base still holds the
       // start address for the common check.
       asm volatile("ldr %w0, [%0, #52]" : "+r"(register_) : : "memory");
       return Outcome{register_, base};
     },
     13, false, LEVEL, 0},
    {"LoadIntoTheZeroRegister",
     [] {
       uintptr_t base = BASE(0);
       // Register number 31 means the zero register as a destination but the stack pointer as a
       // base, so the loaded value must be dropped.
       asm volatile("ldr wzr, [%0, #52]" : : "r"(base) : "memory");
       // There is no destination to read back, so LEVEL is returned to satisfy the common check;
       // what counts here is the recorded access.
       return Outcome{LEVEL, base};
     },
     13, false, LEVEL, 0},
    {"LoadUnscaledNegative",
     [] {
       uintptr_t base = BASE(56);
       uint64_t value = DIRTY;
       asm volatile("ldur %w0, [%1, #-4]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadUnscaledOddOffset",
     [] {
       // 49 + 3 = 52. The offset is no multiple of 4, so a backend that scaled it would reach
       // another address.
       uintptr_t base = BASE(49);
       uint64_t value = DIRTY;
       asm volatile("ldur %w0, [%1, #3]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 49},
    {"LoadRegisterOffset",
     [] {
       uintptr_t base = BASE(0);
       uint64_t offset = 52, value = DIRTY;
       asm volatile("ldr %w0, [%1, %2]" : "+r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadRegisterOffsetScaled",
     [] {
       uintptr_t base = BASE(0);
       uint64_t index = 13, value = DIRTY;
       // The shift turns the word index into bytes: 13 << 2 = 52.
       asm volatile("ldr %w0, [%1, %2, lsl #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadRegisterOffsetZeroExtendedWord",
     [] {
       // Only the low word of the index counts, unsigned.
       uintptr_t base = BASE(0);
       // The upper half is filled with ones on purpose: a backend that used all 64 bits would
       // leave the block, while the low word alone gives 13 * 4 = 52.
       uint64_t index = 0xFFFFFFFF0000000Dull, value = DIRTY;
       asm volatile("ldr %w0, [%1, %w2, uxtw #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadRegisterOffsetSignExtendedWord",
     [] {
       uintptr_t base = BASE(56);
       // Sign-extended this is -4, and 56 - 4 = 52; taken as unsigned it would point almost 4 GiB
       // further up.
       uint64_t offset = 0x00000000FFFFFFFCull, value = DIRTY;  // -4 as a word
       asm volatile("ldr %w0, [%1, %w2, sxtw]" : "+r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadRegisterOffsetSignExtendedDoublewordScaled",
     [] {
       uintptr_t base = BASE(60);
       // The extension comes before the scaling: -2 * 4 = -8, and 60 - 8 = 52.
       uint64_t index = static_cast<uint64_t>(-2), value = DIRTY;
       asm volatile("ldr %w0, [%1, %2, sxtx #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 60},
    {"LoadPreIndexed",
     [] {
       uintptr_t base = BASE(48);
       uint64_t value = DIRTY;
       // The base moves first and the access uses the new address: 48 + 4 = 52, which is also what
       // stays in the register.
       asm volatile("ldr %w0, [%1, #4]!" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 52},
    {"LoadPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = DIRTY;
       // The access uses the old base, 52, and only then does the register move on to 56.
       asm volatile("ldr %w0, [%1], #4" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadPostIndexedNegative",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = DIRTY;
       // -256 is the lowest offset the signed 9-bit field can hold. The base ends up 204 bytes
       // below the block, which is fine because nothing is accessed there.
       asm volatile("ldr %w0, [%1], #-256" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 52 - 256},
    {"LoadSignExtended",
     [] {
       uintptr_t base = BASE(0);
       // Starts from zero, so ones in the upper half can only come from the sign extension.
       uint64_t value = 0;
       asm volatile("ldrsw %0, [%1, #52]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL_SIGN_EXTENDED, 0},
    {"LoadSignExtendedPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = 0;
       asm volatile("ldrsw %0, [%1], #-4" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL_SIGN_EXTENDED, 48},
    {"LoadWithHighRegisters",
     [] {
       // Pins the operands to x28 and x18, so the backend has to handle register numbers well
       // above those in the fixed-register cases.
       register uintptr_t base asm("x28") = BASE(0);
       register uint64_t value asm("x18") = DIRTY;
       asm volatile("ldr %w0, [%1, #52]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"StoreUnsignedOffset",
     [] {
       // Only the low word of the register is stored.
       uintptr_t base = BASE(0);
       // Only 0x10 may arrive at word 7; the ones in the upper half must be cut off.
       uint64_t value = 0xFFFFFFFF00000010ull;
       asm volatile("str %w0, [%1, #28]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x10, 0},
    {"StoreTheZeroRegister",
     [] {
       uintptr_t base = BASE(0);
       // The counterpart of the load into wzr: number 31 as a source must give 0, not the stack
       // pointer.
       asm volatile("str wzr, [%0, #40]" : : "r"(base) : "memory");
       return Outcome{0, base};
     },
     10, true, 0, 0},
    {"StoreUnscaled",
     [] {
       uintptr_t base = BASE(32);
       uint64_t value = 0x80000000u;
       // 32 - 4 = 28, which is word 7.
       asm volatile("stur %w0, [%1, #-4]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x80000000u, 32},
    {"StoreRegisterOffsetScaled",
     [] {
       uintptr_t base = BASE(0);
       uint64_t value = 0x80000000u, index = 10;
       asm volatile("str %w0, [%1, %2, lsl #2]" : : "r"(value), "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x80000000u, 0},
    {"StorePreIndexed",
     [] {
       uintptr_t base = BASE(32);
       uint64_t value = 0x1;
       // As with the load, the access goes to the updated base: 32 - 4 = 28, word 7, and the base
       // stays at 28.
       asm volatile("str %w1, [%0, #-4]!" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x1, 28},
    {"StorePostIndexed",
     [] {
       uintptr_t base = BASE(40);
       uint64_t value = 0x10;
       // Stores at byte 40, word 10, before the base drops to 32.
       asm volatile("str %w1, [%0], #-8" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x10, 32},
};

class FaultBackendAarch64 : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() {
    // GoogleTest calls this once for each suite built on the fixture, and the refusal suite calls
    // it too. Mapping and installing must happen only once, or g_block would move and the backend
    // would be installed on top of itself.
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
    // Without this flag the handler would not be given the siginfo_t from which it takes the fault
    // address.
    action.sa_flags = SA_SIGINFO;
    // Must come before install_fault_backend, which hands foreign faults to the handler it finds
    // in place.
    ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
    simboard::install_fault_backend(page, PAGE);
  }
};

TEST_P(FaultBackendAarch64, EmulatesTheAccess) {
  const Case &c = GetParam();
  const int before = g_last_access.count;
  const Outcome outcome = c.run();
  // Also shows that the program counter moved past the instruction; otherwise the access would
  // fault again and be counted more than once.
  EXPECT_EQ(g_last_access.count, before + 1) << "exactly one access";
  EXPECT_EQ(g_last_access.word, c.word);
  EXPECT_EQ(g_last_access.store, c.store);
  if (c.store) {
    EXPECT_EQ(g_last_access.value, c.expected);
  } else {
    // Compares all 64 bits, so an upper half left at DIRTY or wrongly extended is caught.
    EXPECT_EQ(outcome.result, c.expected) << "destination register";
  }
  EXPECT_EQ(outcome.base, BASE(c.baseAfter)) << "base register afterwards";
}

INSTANTIATE_TEST_SUITE_P(WordTransfers, FaultBackendAarch64, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return info.param.name;
                         });

// The fault handler runs with the page still closed: a second access right
// after the first must fault (and be emulated) again.
TEST_F(FaultBackendAarch64, EveryAccessIsSeen) {
  // Volatile keeps the compiler from merging the hundred loads into one.
  volatile uint32_t *registers = reinterpret_cast<volatile uint32_t *>(g_block);
  const int before = g_last_access.count;
  uint32_t sum = 0;
  for (int i = 0; i < 100; i++) {
    sum += registers[13];
  }
  registers[7] = sum;
  // 100 loads and the one store of the sum.
  EXPECT_EQ(g_last_access.count, before + 101);
  // Both sides wrap at 32 bits in the same way: 100 * 0xA500000D leaves 0x74000514.
  EXPECT_EQ(g_last_access.value, 100 * value_of_word(13));
}

TEST_F(FaultBackendAarch64, FaultsElsewhereGoToThePreviousHandler) {
  volatile uint32_t *other = reinterpret_cast<volatile uint32_t *>(g_other_page);
  const int before = g_last_access.count;
  // The first touch faults, previous_handler opens the page, and the repeated load reads the zero
  // of a fresh anonymous mapping.
  EXPECT_EQ(other[3], 0u);
  // Word 3 lies at byte 12, so the handler was given the exact address and not just the page.
  EXPECT_EQ(g_previous_handler_address, g_other_page + 12);
  EXPECT_EQ(g_last_access.count, before) << "the board saw nothing";
}

// The new page belongs to neither the backend nor previous_handler, which resets the signal to its
// default, so the repeated load ends the process. This happens in the child process of EXPECT_EXIT
// and leaves the handlers of the test program in place.
TEST_F(FaultBackendAarch64, AFaultThatNoHandlerTakesStillKillsTheProcess) {
  EXPECT_EXIT(
      {
        volatile uint32_t *nowhere = static_cast<volatile uint32_t *>(
            mmap(nullptr, PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        (void)nowhere[0];
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

struct Refused {
  const char *name;
  void (*run)();
  // A regular expression matched against the standard error output of the dying process, so
  // literal parentheses need escaping.
  const char *message;
};

void PrintTo(const Refused &r, std::ostream *out) { *out << r.name; }

const Refused REFUSED[] = {
    {"ByteLoad",
     [] {
       // The registers are fixed because the expected message contains the encoded instruction:
       // 0x3940d020 holds offset 52, base x1 and destination w0. A change to any of them changes
       // that number.
       asm volatile("mov x1, %0\n\tldrb w0, [x1, #52]" : : "r"(g_block) : "x0", "x1", "memory");
     },
     "simboard: access of another size than 32 bits to the register block at pc 0x[0-9a-f]+ "
     "\\(instruction 0x3940d020\\)"},
    {"HalfwordStore", [] { asm volatile("strh wzr, [%0, #28]"
                                        :
                                        : "r"(g_block)
                                        : "memory"); },
     "simboard: access of another size than 32 bits to the register block"},
    {"DoublewordLoad", [] { asm volatile("ldr x0, [%0, #48]"
                                         :
                                         : "r"(g_block)
                                         : "x0", "memory"); },
     "simboard: access of another size than 32 bits to the register block"},
    {"PairLoad",
     [] {
       asm volatile("ldp w0, w1, [%0, #48]" : : "r"(g_block) : "x0", "x1", "memory");
     },
     "simboard: not a 32-bit load or store on the register block"},
    {"ExclusiveLoad", [] { asm volatile("ldxr w0, [%0]"
                                        :
                                        : "r"(g_block)
                                        : "x0", "memory"); },
     "simboard: not a 32-bit load or store on the register block"},
    {"AcquireLoad", [] { asm volatile("ldar w0, [%0]"
                                      :
                                      : "r"(g_block)
                                      : "x0", "memory"); },
     "simboard: not a 32-bit load or store on the register block"},
    {"FloatingPointLoad",
     [] {
       asm volatile("ldr s0, [%0, #52]" : : "r"(g_block) : "v0", "memory");
     },
     "simboard: SIMD / FP register transfer on the register block"},
    {"UnprivilegedLoad",
     [] {
       asm volatile("ldtr w0, [%0, #52]" : : "r"(g_block) : "x0", "memory");
     },
     "simboard: LDTR/STTR on the register block"},
    {"PostIndexedLoadIntoItsBaseRegister",
     // ldr w0, [x0], #4, which assemblers refuse to write.
     [] {
       // The encoding names x0 as both base and destination, so the address has to be moved there
       // first.
       asm volatile("mov x0, %0\n\t.inst 0xb8404400" : : "r"(g_block) : "x0", "memory");
     },
     "simboard: writeback into the transferred register"},
};

class FaultBackendAarch64Refuses : public ::testing::TestWithParam<Refused> {
 protected:
  // Reuses the pages and the backend of the other suite, or sets them up if this suite runs first
  // or alone.
  static void SetUpTestSuite() { FaultBackendAarch64::SetUpTestSuite(); }
};

TEST_P(FaultBackendAarch64Refuses, OtherAccessesStopTheProcessWithAMessage) {
  // The access runs in a child process, so a refusal ends only that child and the remaining cases
  // still run. A case fails if the process survives or dies with another message.
  EXPECT_DEATH(GetParam().run(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(OtherInstructions, FaultBackendAarch64Refuses,
                         ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                           return info.param.name;
                         });

}  // namespace
