// The AArch64 fault backend on its own: each form of 32-bit LDR / LDRSW /
// STR that may reach the register block, run as a real instruction against a
// no-access page, must turn into the right word access, leave the right
// value in the whole 64-bit destination register and the right address in a
// written-back base register. Other accesses stop the process with a message
// that carries the instruction word; faults elsewhere go to the handler
// installed before the backend.
//
// The board core is replaced by a recorder, so that only the backend is
// under test. The recorder, the pages and the tests themselves are shared
// with the 32-bit ARM backend's program (fault_backend_test_common.h); this
// file holds the A64 instruction cases.

#include <stdint.h>

namespace {
// A core register, x0 to x30: a load of a W register sets all 64 bits.
using Register = uint64_t;
}  // namespace

// Defined, like Register, ahead of the include so that both are in place when the shared header is
// read. The suites instantiated below carry this name, one of them with Refuses appended.
#define FAULT_BACKEND_TEST FaultBackendAarch64
#include "fault_backend_test_common.h"

namespace {

// Set in the destination before a load: its upper half must be cleared.
constexpr uint64_t DIRTY = 0xDEADBEEFDEADBEEFull;
// Widened from 32 bits with a zero upper half, which is what a load into a W register must leave
// in the X register.
constexpr uint64_t LEVEL = value_of_word(13);
// Correct only while bit 31 of value_of_word(13) is set; otherwise sign extension would give zeros
// in the upper half.
constexpr uint64_t LEVEL_SIGN_EXTENDED = 0xFFFFFFFF00000000ull | value_of_word(13);

// Each row gives the name, the code to run, the word index, whether it is a store, the expected
// value and the base offset afterwards. Word 13 is byte 52, word 7 is byte 28 and word 10 is byte
// 40.
const Case CASES[] = {
    {"LoadUnsignedOffset",
     [] {
       uintptr_t base = BASE(0);
       uint64_t value = DIRTY;
       // The "+r" constraint makes the compiler really place DIRTY in the register first; as a
       // pure output the preset could be dropped and a stale upper half would go unnoticed.
       asm volatile("ldr %w0, [%1, #52]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadLargestUnsignedOffset",
     [] {
       // 16380 is 4095 * 4, the top of the scaled 12-bit offset. The base itself lies 16328 bytes
       // below the block, so only the sum falls inside it.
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
       // The loaded value replaces the base, so the address must be taken first. The upper half of
       // the old pointer must be cleared as well.
       asm volatile("ldr %w0, [%0, #52]" : "+r"(register_) : : "memory");
       return Outcome{register_, base};
     },
     13, false, LEVEL, 0},
    {"LoadIntoTheZeroRegister",
     [] {
       uintptr_t base = BASE(0);
       // The result is discarded, yet the access must still reach the board.
       asm volatile("ldr wzr, [%0, #52]" : : "r"(base) : "memory");
       // There is no register to read back, so LEVEL is returned to satisfy the result check; the
       // recorder's count and word are the real test here.
       return Outcome{LEVEL, base};
     },
     13, false, LEVEL, 0},
    {"LoadUnscaledNegative",
     [] {
       uintptr_t base = BASE(56);
       uint64_t value = DIRTY;
       // This form takes a signed byte offset that is not scaled: 56 - 4 = 52.
       asm volatile("ldur %w0, [%1, #-4]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadUnscaledOddOffset",
     [] {
       uintptr_t base = BASE(49);
       uint64_t value = DIRTY;
       // Neither 49 nor 3 is a multiple of 4; only their sum, 52, is aligned.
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
       // The index is multiplied by the access size: 13 * 4 = 52.
       asm volatile("ldr %w0, [%1, %2, lsl #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadRegisterOffsetZeroExtendedWord",
     [] {
       // Only the low word of the index counts, unsigned.
       uintptr_t base = BASE(0);
       uint64_t index = 0xFFFFFFFF0000000Dull, value = DIRTY;
       // The upper half of the index is all ones and must be ignored, leaving 13 * 4 = 52.
       asm volatile("ldr %w0, [%1, %w2, uxtw #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 0},
    {"LoadRegisterOffsetSignExtendedWord",
     [] {
       uintptr_t base = BASE(56);
       uint64_t offset = 0x00000000FFFFFFFCull, value = DIRTY;  // -4 as a word
       // Sign extension gives 56 - 4 = 52; zero extension would land almost 4 GiB above the block.
       asm volatile("ldr %w0, [%1, %w2, sxtw]" : "+r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadRegisterOffsetSignExtendedDoublewordScaled",
     [] {
       uintptr_t base = BASE(60);
       uint64_t index = static_cast<uint64_t>(-2), value = DIRTY;
       // The whole 64-bit index is used and scaled: -2 * 4 = -8, and 60 - 8 = 52.
       asm volatile("ldr %w0, [%1, %2, sxtx #2]" : "+r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 60},
    {"LoadPreIndexed",
     [] {
       uintptr_t base = BASE(48);
       uint64_t value = DIRTY;
       // The base is updated before the access, so 48 + 4 = 52 is both the address and the final
       // base.
       asm volatile("ldr %w0, [%1, #4]!" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 52},
    {"LoadPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = DIRTY;
       asm volatile("ldr %w0, [%1], #4" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 56},
    {"LoadPostIndexedNegative",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = DIRTY;
       // -256 is the lowest offset this form can hold. The access is at 52 and the base ends 204
       // bytes below the block.
       asm volatile("ldr %w0, [%1], #-256" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL, 52 - 256},
    {"LoadSignExtended",
     [] {
       uintptr_t base = BASE(0);
       uint64_t value = 0;
       // The register starts at zero, so the ones expected in its upper half can only come from
       // the sign extension.
       asm volatile("ldrsw %0, [%1, #52]" : "+r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL_SIGN_EXTENDED, 0},
    {"LoadSignExtendedPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint64_t value = 0;
       // Combines sign extension with write-back: the access is at 52, then the base becomes 48.
       asm volatile("ldrsw %0, [%1], #-4" : "+r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, LEVEL_SIGN_EXTENDED, 48},
    {"LoadWithHighRegisters",
     [] {
       // Pins the operands to x28 and x18, so the backend has to find high-numbered registers in
       // the saved context too.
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
       uint64_t value = 0xFFFFFFFF00000010ull;
       asm volatile("str %w0, [%1, #28]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x10, 0},
    {"StoreTheZeroRegister",
     [] {
       uintptr_t base = BASE(0);
       // As the transferred register, number 31 means zero and not the stack pointer, so the board
       // must see 0.
       asm volatile("str wzr, [%0, #40]" : : "r"(base) : "memory");
       return Outcome{0, base};
     },
     10, true, 0, 0},
    {"StoreUnscaled",
     [] {
       uintptr_t base = BASE(32);
       uint64_t value = 0x80000000u;
       // 32 - 4 = 28, which is word 7; the base stays at 32.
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
       // Here %0 is the base and %1 the value. The store goes to 32 - 4 = 28, which is also the
       // base afterwards.
       asm volatile("str %w1, [%0, #-4]!" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x1, 28},
    {"StorePostIndexed",
     [] {
       uintptr_t base = BASE(40);
       uint64_t value = 0x10;
       // The store goes to 40, the old base, and only then does the base drop to 32.
       asm volatile("str %w1, [%0], #-8" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x10, 32},
};

INSTANTIATE_TEST_SUITE_P(WordTransfers, FaultBackendAarch64, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // Row names become part of the test names, so they must be unique and
                           // free of spaces and punctuation.
                           return info.param.name;
                         });

// The messages are regular expressions, hence the escaped parentheses and the pattern for the
// program counter, which varies between builds.
const Refused REFUSED[] = {
    {"ByteLoad",
     [] {
       // The address is first moved to x1 and the load names its registers outright. That fixes
       // the instruction word, whichever register the compiler chose for %0, so the message can be
       // checked for it.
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
       // Would transfer words 12 and 13 in one instruction, which does not fit an access of a
       // single word.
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
       // s0 is the low part of v0, which is why v0 is the register listed as clobbered.
       asm volatile("ldr s0, [%0, #52]" : : "r"(g_block) : "v0", "memory");
     },
     "simboard: SIMD / FP register transfer on the register block"},
    {"UnprivilegedLoad",
     [] {
       // At user level this loads just as an ordinary LDR does, but it is expected to be refused
       // all the same.
       asm volatile("ldtr w0, [%0, #52]" : : "r"(g_block) : "x0", "memory");
     },
     "simboard: LDTR/STTR on the register block"},
    {"PostIndexedLoadIntoItsBaseRegister",
     // ldr w0, [x0], #4, which assemblers refuse to write.
     [] {
       // The loaded value and the updated address would both go to x0. The encoding is written as
       // a number, so x0 must be filled by the mov before it.
       asm volatile("mov x0, %0\n\t.inst 0xb8404400" : : "r"(g_block) : "x0", "memory");
     },
     "simboard: writeback into the transferred register"},
};

// Uses the Refuses fixture, because these rows are of type Refused and not Case.
INSTANTIATE_TEST_SUITE_P(OtherInstructions, FaultBackendAarch64Refuses,
                         ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                           return info.param.name;
                         });

}  // namespace
