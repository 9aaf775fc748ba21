// The instruction forms the x86-64 fault backend answers without stepping.

#include <gtest/gtest.h>

#include <vector>

#include "x86_instruction.h"

namespace dhttest {
namespace {

// One instruction as raw bytes and what the decoder must make of it. Where decoded is false,
// length and destination are not compared.
struct LoadCase {
  const char *name;
  std::vector<uint8_t> code;
  bool decoded;
  unsigned length;
  // The register number from 0 to 15, with the extension bit of the REX prefix counted in: field 1
  // plus 8 gives 9 for r9d.
  unsigned destination;
};

class DecodeLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(DecodeLoad, FindsLengthAndDestinationOrDeclines) {
  const LoadCase &c = GetParam();
  std::vector<uint8_t> code = c.code;
  // Pads with NOPs to 16 bytes, more than the 15 an x86 instruction can have, so a decoder that
  // looks ahead stays inside the vector.
  code.resize(16, 0x90);  // what follows the instruction must not matter
  // Neither 99 is a possible result, so a decoder that reports success without filling the struct
  // fails.
  simboard::x86::Load32 load = {99, 99};
  ASSERT_EQ(simboard::x86::decode_load32(code.data(), &load), c.decoded);
  if (c.decoded) {
    EXPECT_EQ(load.length, c.length);
    EXPECT_EQ(load.destination, c.destination);
  }
}

// In 8B 56 34 the byte 0x56 splits into mode 1 (one displacement byte), register 2 (edx) and base
// 6 (rsi), which makes 3 bytes. The r15d case adds up prefix, opcode, ModRM, SIB and four
// displacement bytes to 8, and its register field 7 plus 8 gives 15.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeLoad,
    ::testing::Values(
        LoadCase{"base_disp8", {0x8B, 0x56, 0x34}, true, 3, 2},               // mov 0x34(%rsi),%edx
        LoadCase{"base_only", {0x8B, 0x00}, true, 2, 0},                      // mov (%rax),%eax
        LoadCase{"rex_b_base", {0x41, 0x8B, 0x45, 0x34}, true, 4, 0},         // mov 0x34(%r13),%eax
        LoadCase{"rex_r_destination", {0x44, 0x8B, 0x4E, 0x34}, true, 4, 9},  // ...,%r9d
        LoadCase{"sib", {0x8B, 0x04, 0x24}, true, 3, 0},                      // mov (%rsp),%eax
        LoadCase{"sib_disp8", {0x8B, 0x44, 0x24, 0x34}, true, 4, 0},          // mov 0x34(%rsp),%eax
        LoadCase{"sib_index", {0x8B, 0x04, 0x8E}, true, 3, 0},  // mov (%rsi,%rcx,4),%eax
        LoadCase{"sib_no_base", {0x8B, 0x04, 0x8D, 0, 0, 0, 0}, true, 7, 0},  // mov 0(,%rcx,4)
        LoadCase{"rbp_base_disp8", {0x8B, 0x45, 0x00}, true, 3, 0},           // mov 0x0(%rbp),%eax
        LoadCase{"rip_relative", {0x8B, 0x05, 1, 2, 3, 4}, true, 6, 0},
        LoadCase{"base_disp32", {0x8B, 0x86, 0x34, 0, 0, 0}, true, 6, 0},
        LoadCase{"r15d_from_r12_disp32", {0x45, 0x8B, 0xBC, 0x24, 0x34, 0, 0, 0}, true, 8, 15},
        LoadCase{"64_bit_load", {0x48, 0x8B, 0x46, 0x34}, false, 0, 0},
        LoadCase{"16_bit_load", {0x66, 0x8B, 0x46, 0x34}, false, 0, 0},
        LoadCase{"fs_segment", {0x64, 0x8B, 0x00}, false, 0, 0},
        LoadCase{"register_operand", {0x8B, 0xC1}, false, 0, 0},
        LoadCase{"store", {0x89, 0x46, 0x34}, false, 0, 0},
        LoadCase{"movzbl", {0x0F, 0xB6, 0x46, 0x34}, false, 0, 0},
        LoadCase{"test_memory", {0x85, 0x5E, 0x34}, false, 0, 0}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return info.param.name; });

struct StoreCase {
  const char *name;
  std::vector<uint8_t> code;
  // True if the instruction only writes memory, false if it reads the old value first.
  bool plain;
};

class PlainStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PlainStore, TellsWritesFromReadModifyWrites) {
  std::vector<uint8_t> code = GetParam().code;
  // The same NOP padding as for the loads, so the bytes after a short instruction are defined.
  code.resize(16, 0x90);
  EXPECT_EQ(simboard::x86::is_plain_store(code.data()), GetParam().plain);
}

// Opcode C7 alone does not make a store. The register field of the next byte must be 0, as in
// 0x46; 0x4E carries 1 there and must be turned down.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlainStore,
    ::testing::Values(StoreCase{"mov_register", {0x89, 0x46, 0x1C}, true},
                      StoreCase{"mov_immediate", {0xC7, 0x46, 0x1C, 0x10, 0, 0, 0}, true},
                      StoreCase{"mov_rex", {0x41, 0x89, 0x45, 0x00}, true},
                      StoreCase{"mov_16_bit", {0x66, 0x89, 0x06}, true},
                      StoreCase{"or_immediate", {0x83, 0x0E, 0x01}, false},
                      StoreCase{"and_immediate", {0x81, 0x26, 0xFF, 0x0F, 0, 0}, false},
                      StoreCase{"or_register", {0x09, 0x06}, false},
                      StoreCase{"lock_or", {0xF0, 0x09, 0x06}, false},
                      StoreCase{"c7_not_mov", {0xC7, 0x4E, 0x1C, 0, 0, 0, 0}, false}),
    [](const ::testing::TestParamInfo<StoreCase> &info) { return info.param.name; });

}  // namespace
}  // namespace dhttest
