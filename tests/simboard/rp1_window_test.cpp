// The board's RP1 window as the code under test sees it through the trapped
// region: the atomic aliases, the read-only words, when the chip drives a
// line and when the sensor sees it let go, and what the input word reads.

#include "board_fixture.h"

namespace dhttest {
namespace {

namespace rp1 = simboard::rp1;

constexpr uint64_t kMs = 1000000;

uint32_t load(uint32_t offset) { return simboard::rp1_window()[offset / 4]; }

struct AliasCase {
  const char *name;
  uint32_t offset;  // the register
  uint32_t alias;   // 0, or the alias written through
  uint32_t before;
  uint32_t written;
  uint32_t after;
};

void PrintTo(const AliasCase &c, std::ostream *out) { *out << c.name; }

class Rp1Alias : public Rp1BoardTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(Rp1Alias, ChangesOnlyTheWrittenBitsOfTheRegisterBelow) {
  const AliasCase &c = GetParam();
  simboard::rp1_preset(c.offset, c.before);
  at(c.offset + c.alias) = c.written;
  EXPECT_EQ(simboard::rp1_peek(c.offset), c.after);
  EXPECT_EQ(at(c.offset + c.alias), c.after) << "an alias reads the register";
}

constexpr uint32_t kCtrl4 = rp1::ctrl_offset(4);
constexpr uint32_t kPad27 = rp1::pad_offset(27);

INSTANTIATE_TEST_SUITE_P(
    Registers, Rp1Alias,
    ::testing::Values(
        AliasCase{"out_plain", rp1::kRioOut, 0, 0x0F0F0F0, 0x0000011, 0x0000011},
        AliasCase{"out_xor", rp1::kRioOut, rp1::kAliasXor, 0x0F0F0F0, 0x0000011, 0x0F0F0E1},
        AliasCase{"out_set", rp1::kRioOut, rp1::kAliasSet, 0x0F0F0F0, 0x0000011, 0x0F0F0F1},
        AliasCase{"out_clear", rp1::kRioOut, rp1::kAliasClear, 0x0F0F0F0, 0x0000011, 0x0F0F0E0},
        AliasCase{"oe_set", rp1::kRioOe, rp1::kAliasSet, 0x8000001, 0x0000010, 0x8000011},
        AliasCase{"oe_clear", rp1::kRioOe, rp1::kAliasClear, 0x8000011, 0x8000010, 0x0000001},
        // One bit per line: bits 28 to 31 do not exist.
        AliasCase{"oe_past_the_lines", rp1::kRioOe, rp1::kAliasSet, 0, 0xF0000001, 0x0000001},
        AliasCase{"ctrl_plain", kCtrl4, 0, rp1::kCtrlPowerOn, 0x0000C005, 0x0000C005},
        AliasCase{"ctrl_clear", kCtrl4, rp1::kAliasClear, 0x0000C01F, 0x0000C01A, 0x00000005},
        AliasCase{"pad_set", kPad27, rp1::kAliasSet, 0x56, 0x80, 0xD6},
        AliasCase{"pad_xor", kPad27, rp1::kAliasXor, 0xD6, 0xC0, 0x16}),
    [](const ::testing::TestParamInfo<AliasCase> &info) { return std::string(info.param.name); });

TEST_F(Rp1BoardTest, StatusAndInputWordsIgnoreWritesThroughAnyAlias) {
  for (const uint32_t alias : {0u, rp1::kAliasXor, rp1::kAliasSet, rp1::kAliasClear}) {
    at(rp1::status_offset(3) + alias) = 0xFFFFFFFF;
    at(rp1::kRioSyncIn + alias) = 0;
  }
  EXPECT_EQ(simboard::rp1_peek(rp1::kRioSyncIn), 0x0FFFFFFFu) << "every line pulled up";
  EXPECT_EQ(simboard::rp1_peek(rp1::status_offset(3)),
            rp1::kStatusInFromPad | rp1::kStatusInToPeri);
  EXPECT_EQ(simboard::rp1_peek(rp1::ctrl_offset(3)), rp1::kCtrlPowerOn) << "the neighbour too";
}

TEST_F(Rp1BoardTest, EachLoadOfTheInputWordIsAPollAndNothingElseTakesTime) {
  simboard::set_poll_period_ns(700);
  const uint64_t start = simboard::now_ns();
  at(rp1::kRioOe + rp1::kAliasSet) = 1;
  load(rp1::kRioOe);
  load(rp1::ctrl_offset(0));
  EXPECT_EQ(simboard::now_ns(), start);
  load(rp1::kRioSyncIn);
  load(rp1::kRioSyncIn + rp1::kAliasSet);
  EXPECT_EQ(simboard::now_ns(), start + 1400);
  EXPECT_EQ(simboard::counters().polls, 2u);

  const simboard::EventLog &log = simboard::events();
  ASSERT_EQ(log.size(), 3u) << "the write and the two loads that are not polls";
  EXPECT_EQ(log[0].kind, simboard::EventKind::Rp1Write);
  EXPECT_EQ(log[0].offset, rp1::kRioOe + rp1::kAliasSet);
  EXPECT_EQ(log[0].value, 1u);
  EXPECT_EQ(log[1].kind, simboard::EventKind::Rp1Load);
  EXPECT_EQ(log[1].offset, rp1::kRioOe);
  EXPECT_EQ(log[1].value, 1u);
  EXPECT_EQ(log[2].offset, rp1::ctrl_offset(0));
}

// The pad hands the chip the line only with its input enabled; the input
// override then has the last word.
struct InputCase {
  const char *name;
  uint32_t pad;
  uint32_t inover;
  bool lineHigh;
  bool reads;
};

void PrintTo(const InputCase &c, std::ostream *out) { *out << c.name; }

class Rp1Input : public Rp1BoardTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(Rp1Input, InputWordShowsWhatThePadAndOverrideLetThrough) {
  const InputCase &c = GetParam();
  const int line = 9;
  if (!c.lineHigh) {
    simboard::attach_sensor(line, simboard::held_low_line());
  }
  simboard::rp1_preset(rp1::pad_offset(line), c.pad);
  simboard::rp1_preset(rp1::ctrl_offset(line), rp1::kFuncselSysRio | c.inover << rp1::kInoverShift);
  const uint32_t bit = 1u << line;
  EXPECT_EQ(at(rp1::kRioSyncIn) & bit, c.reads ? bit : 0u);
  EXPECT_EQ(at(rp1::kRioSyncIn) & ~bit, 0x0FFFFFFFu & ~bit) << "the other lines";
}

INSTANTIATE_TEST_SUITE_P(
    Pads, Rp1Input,
    ::testing::Values(
        InputCase{"enabled_high", rp1::kPadInputEnable, rp1::kOverrideNone, true, true},
        InputCase{"enabled_low", rp1::kPadInputEnable, rp1::kOverrideNone, false, false},
        InputCase{"disabled_high", 0, rp1::kOverrideNone, true, false},
        InputCase{"disabled_inverted", 0, rp1::kOverrideInvert, true, true},
        InputCase{"enabled_inverted", rp1::kPadInputEnable, rp1::kOverrideInvert, true, false},
        InputCase{"forced_high", rp1::kPadInputEnable, rp1::kOverrideHigh, false, true}),
    [](const ::testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

// A line configuration held for 2 ms, then every way of driving it undone
// at once: the sensor answers only if the configuration drove the line low.
struct DriveCase {
  const char *name;
  uint32_t ctrl;
  uint32_t pad;
  bool oe;
  bool out;
  bool drivesLow;
};

void PrintTo(const DriveCase &c, std::ostream *out) { *out << c.name; }

class Rp1Drive : public Rp1BoardTest, public ::testing::WithParamInterface<DriveCase> {};

constexpr uint32_t kRio = rp1::kFuncselSysRio;
constexpr uint32_t kPadIn = rp1::kPadInputEnable;
constexpr uint32_t oeover(uint32_t value) { return value << rp1::kOeoverShift; }
constexpr uint32_t outover(uint32_t value) { return value << rp1::kOutoverShift; }

// A let-go line is pulled up for a few microseconds before the sensor's
// answer pulls it low; one the chip still drives stays at its level.
bool sensor_answers(int line) {
  const uint32_t bit = 1u << line;
  if ((load(rp1::kRioSyncIn) & bit) == 0) {
    return false;
  }
  for (int i = 0; i < 100; ++i) {
    if ((load(rp1::kRioSyncIn) & bit) == 0) {
      return true;
    }
  }
  return false;
}

TEST_P(Rp1Drive, SensorSeesALowOnlyWhenTheChipReallyDrivesIt) {
  const DriveCase &c = GetParam();
  const int line = 4;
  const uint32_t bit = 1u << line;
  simboard::attach_sensor(line, simboard::dht_sensor(22, {1, 2, 3, 4, 10}));
  simboard::set_poll_period_ns(1000);
  at(rp1::pad_offset(line)) = c.pad;
  at(rp1::kRioOut + (c.out ? rp1::kAliasSet : rp1::kAliasClear)) = bit;
  at(rp1::kRioOe + (c.oe ? rp1::kAliasSet : rp1::kAliasClear)) = bit;
  at(rp1::ctrl_offset(line)) = c.ctrl;
  simboard::set_now_ns(simboard::now_ns() + 2 * kMs);
  at(rp1::ctrl_offset(line)) = rp1::kFuncselNull;
  at(rp1::pad_offset(line)) = kPadIn;
  EXPECT_EQ(sensor_answers(line), c.drivesLow);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, Rp1Drive,
    ::testing::Values(
        DriveCase{"rio_output_low", kRio, kPadIn, true, false, true},
        DriveCase{"rio_output_high", kRio, kPadIn, true, true, false},
        DriveCase{"rio_output_enable_off", kRio, kPadIn, false, false, false},
        DriveCase{"not_the_rio_function", rp1::kFuncselNull, kPadIn, true, false, false},
        DriveCase{"another_function", 2, kPadIn, true, false, false},
        DriveCase{"pad_output_disabled", kRio, kPadIn | rp1::kPadOutputDisable, true, false, false},
        DriveCase{"output_forced_off", kRio | oeover(rp1::kOverrideLow), kPadIn, true, false,
                  false},
        DriveCase{"output_forced_on_without_rio", rp1::kFuncselNull | oeover(rp1::kOverrideHigh),
                  kPadIn, false, true, true},
        DriveCase{"level_forced_high", kRio | outover(rp1::kOverrideHigh), kPadIn, true, false,
                  false},
        DriveCase{"level_inverted", kRio | outover(rp1::kOverrideInvert), kPadIn, true, true, true},
        // The pad's input enable has nothing to do with driving.
        DriveCase{"input_disabled", kRio, 0, true, false, true}),
    [](const ::testing::TestParamInfo<DriveCase> &info) { return std::string(info.param.name); });

// Each way of letting go of a line that the RIO drives low, after a long
// enough start signal; and raising it again first, which is no release.
struct ReleaseCase {
  const char *name;
  uint32_t offset;
  uint32_t value;
  bool answers;
};

void PrintTo(const ReleaseCase &c, std::ostream *out) { *out << c.name; }

class Rp1Release : public Rp1BoardTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(Rp1Release, SensorAnswersOnlyALineLetGo) {
  const ReleaseCase &c = GetParam();
  const int line = 27;
  const uint32_t bit = 1u << line;
  simboard::attach_sensor(line, simboard::dht_sensor(22, {1, 2, 3, 4, 10}));
  simboard::set_poll_period_ns(1000);
  at(rp1::pad_offset(line)) = kPadIn;
  at(rp1::ctrl_offset(line)) = kRio;
  at(rp1::kRioOe + rp1::kAliasSet) = bit;  // low from here: OUT is 0
  simboard::set_now_ns(simboard::now_ns() + 2 * kMs);
  at(c.offset) = c.value;
  EXPECT_EQ(sensor_answers(line), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Rp1Release,
    ::testing::Values(
        ReleaseCase{"output_enable_cleared", rp1::kRioOe + rp1::kAliasClear, 1u << 27, true},
        ReleaseCase{"output_enable_toggled", rp1::kRioOe + rp1::kAliasXor, 1u << 27, true},
        ReleaseCase{"function_taken_away", rp1::ctrl_offset(27), rp1::kFuncselNull, true},
        ReleaseCase{"pad_output_disabled", rp1::pad_offset(27), kPadIn | rp1::kPadOutputDisable,
                    true},
        ReleaseCase{"output_forced_off", rp1::ctrl_offset(27), kRio | oeover(rp1::kOverrideLow),
                    true},
        ReleaseCase{"another_line_cleared", rp1::kRioOe + rp1::kAliasClear, 1u << 26, false},
        ReleaseCase{"driven_high_instead", rp1::kRioOut + rp1::kAliasSet, 1u << 27, false}),
    [](const ::testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dhttest
