// The ARM fault backend on its own: each addressing form of LDR / STR that
// may reach the register block, run as a real instruction against a
// no-access page, must turn into the right word access, leave the right
// value in the destination register and the right address in a written-back
// base register. Other accesses stop the process with a message; faults
// elsewhere go to the handler installed before the backend.
//
// The board core is replaced by a recorder, so that only the backend is
// under test. The recorder, the pages and the tests themselves are shared
// with the AArch64 backend's program (fault_backend_test_common.h); this
// file holds the A32 instruction cases.

#include <stdint.h>

namespace {
// A core register: r0 to r15.
using Register = uint32_t;
}  // namespace

// Must come before the include, together with Register, so that the shared header sees both. The
// suites instantiated at the end of the tables are named after it.
#define FAULT_BACKEND_TEST FaultBackendArm
#include "fault_backend_test_common.h"

namespace {

// Offsets are chosen so that base and offset add up to byte 52 (word 13) for loads, and to 28, 40
// or 0 (words 7, 10 and 0) for stores. The last number in a row is where the base register must
// end up.
const Case CASES[] = {
    {"LoadImmediate",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value;
       // "=&r" stops the compiler from giving the destination the base's register, which would
       // turn this into the overlapping form tested separately.
       asm volatile("ldr %0, [%1, #52]" : "=&r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadNegativeImmediate",
     [] {
       uintptr_t base = BASE(56);
       uint32_t value;
       // The immediate is subtracted: 56 - 4 = 52, with the base left at 56.
       asm volatile("ldr %0, [%1, #-4]" : "=&r"(value) : "r"(base) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 56},
    {"LoadIntoItsBaseRegister",
     [] {
       uintptr_t base = BASE(0);
       uintptr_t register_ = base;
       // The address has to be computed before the result is written, since both use the same
       // register. The separate copy in base keeps the base check valid.
       asm volatile("ldr %0, [%0, #52]" : "+r"(register_) : : "memory");
       return Outcome{static_cast<uint32_t>(register_), base};
     },
     13, false, value_of_word(13), 0},
    {"LoadRegisterShiftedLeft",
     [] {
       uintptr_t base = BASE(0);
       uint32_t index = 13, value;
       // 13 << 2 = 52, the usual way to index an array of words.
       asm volatile("ldr %0, [%1, %2, lsl #2]" : "=&r"(value) : "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadNegativeRegister",
     [] {
       uintptr_t base = BASE(60);
       uint32_t offset = 8, value;
       // 60 - 8 = 52; adding the register instead would reach byte 68.
       asm volatile("ldr %0, [%1, -%2]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 60},
    {"LoadRegisterShiftedRight",
     [] {
       uintptr_t base = BASE(0);
       uint32_t offset = 104, value;
       // 104 >> 1 = 52.
       asm volatile("ldr %0, [%1, %2, lsr #1]" : "=&r"(value) : "r"(base), "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadRegisterShiftedRightArithmetic",
     [] {
       uintptr_t base = BASE(56);
       uint32_t offset = static_cast<uint32_t>(-16), value;  // -16 >> 2 = -4
       // The sign bit must be copied in from the left, giving 56 - 4 = 52; zeros there would
       // produce a large positive offset.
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
       // The compare of equal values sets the carry that rrx shifts into bit 31. Keeping the pair
       // in one asm statement protects the flag until the load uses it.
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
       // Write-back happens along with the access: 48 + 4 = 52 is the address and the new base.
       asm volatile("ldr %0, [%1, #4]!" : "=&r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 52},
    {"LoadPostIndexed",
     [] {
       uintptr_t base = BASE(52);
       uint32_t value;
       // The address is the base before the update, 52; the base then moves on to 56.
       asm volatile("ldr %0, [%1], #4" : "=&r"(value), "+r"(base) : : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 56},
    {"LoadPostIndexedByNegativeShiftedRegister",
     [] {
       uintptr_t base = BASE(52);
       uint32_t offset = 6, value;
       // The shifted offset, 6 << 1 = 12, is not part of the address. It is only taken off the
       // base afterwards: 52 - 12 = 40.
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
       // The register offset is added before the access and kept: 40 + 12 = 52.
       asm volatile("ldr %0, [%1, %2]!" : "=&r"(value), "+r"(base) : "r"(offset) : "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 52},
    {"LoadWhenItsConditionHolds",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value = 0;
       // The compare sets the zero flag, so the conditional load must be carried out. The "+r"
       // constraint keeps the initial 0 in the register, which would remain if the load were
       // skipped.
       asm volatile("cmp %1, %1\n\tldreq %0, [%1, #52]" : "+r"(value) : "r"(base) : "cc", "memory");
       return Outcome{value, base};
     },
     13, false, value_of_word(13), 0},
    {"LoadWithHighRegisters",
     [] {
       // Fixed registers r10 and r12 (ip) check that the backend maps the higher register numbers
       // correctly, for the base and the destination alike.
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
       // Byte 28 is word 7. A store has no output, so the outcome simply repeats the inputs.
       asm volatile("str %0, [%1, #28]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x10, 0},
    {"StoreRegisterShiftedLeft",
     [] {
       uintptr_t base = BASE(0);
       uint32_t value = 0x80000000u, index = 10;
       // 10 << 2 = 40, which is word 10. The value has only its top bit set, so losing that bit
       // would show.
       asm volatile("str %0, [%1, %2, lsl #2]" : : "r"(value), "r"(base), "r"(index) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x80000000u, 0},
    {"StorePreIndexedWithWriteBack",
     [] {
       uintptr_t base = BASE(32);
       uint32_t value = 0x1;
       // The base is operand %0 because it is also an output; it ends at 32 - 4 = 28, the address
       // stored to.
       asm volatile("str %1, [%0, #-4]!" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     7, true, 0x1, 28},
    {"StorePostIndexed",
     [] {
       uintptr_t base = BASE(40);
       uint32_t value = 0x10;
       // The store uses 40, then the base goes down by 8 to 32.
       asm volatile("str %1, [%0], #-8" : "+r"(base) : "r"(value) : "memory");
       return Outcome{value, base};
     },
     10, true, 0x10, 32},
    {"StoreWithHighRegisters",
     [] {
       register uintptr_t base asm("r10") = BASE(0);
       register uint32_t value asm("ip") = 0x4;
       // No offset at all, so this is the access to the first word of the block.
       asm volatile("str %0, [%1]" : : "r"(value), "r"(base) : "memory");
       return Outcome{value, base};
     },
     0, true, 0x4, 0},
};

INSTANTIATE_TEST_SUITE_P(WordTransfers, FaultBackendArm, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // Becomes the end of the test's name; GoogleTest accepts only letters,
                           // digits and underscores here and rejects duplicates.
                           return info.param.name;
                         });

}  // namespace

// A load of the level word in Thumb state, as a Thumb-1 function.
extern "C" uint32_t thumb_load_level(uintptr_t base);
// Written at file level so that one function is Thumb while the rest is not. Marking it with
// .thumb_func makes calls change state, and the last two directives put back the section and the
// ARM state for the code that follows.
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

// The text in each row is matched as a regular expression anywhere in the output, so the first one
// can stop at 0x, before the address that varies.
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
       // Would read words 0 and 1 with a single instruction, whereas an emulated access covers one
       // word.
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

// These rows need the Refuses fixture, whose parameter is a Refused and whose test expects the
// process to die.
INSTANTIATE_TEST_SUITE_P(OtherInstructions, FaultBackendArmRefuses, ::testing::ValuesIn(REFUSED),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                           return info.param.name;
                         });

}  // namespace
