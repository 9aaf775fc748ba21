// The board's RP1 window as the code under test sees it through the trapped
// region: the atomic aliases, the read-only words, when the chip drives a
// line and when the sensor sees it let go, and what the input word reads.

#include "board_fixture.h"

namespace dhttest {
namespace {

namespace rp1 = simboard::rp1;

// Simulated time counts in nanoseconds, so 2 * MS moves the clock on by two million.
constexpr uint64_t MS = 1000000;

// Registers are named by byte offset but the window is indexed in 32-bit words, hence the division
// by 4. Returning by value makes the call itself one load, so a test can use it for the load alone
// and drop the result.
uint32_t load(uint32_t offset) { return simboard::rp1_window()[offset / 4]; }

struct AliasCase {
  const char *name;
  uint32_t offset;  // the register
  uint32_t alias;   // 0, or the alias written through
  // Put into the register with rp1_preset before the write, so each case starts from known bits
  // rather than from the power-on value.
  uint32_t before;
  uint32_t written;
  uint32_t after;
};

// GoogleTest finds this overload by argument type and prints the name of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const AliasCase &c, std::ostream *out) { *out << c.name; }

class Rp1Alias : public Rp1BoardTest, public ::testing::WithParamInterface<AliasCase> {};

// Presets the register, writes once through the alias, then checks the register at its own offset
// and the word read back through the alias. With 0x0F0F0F0 before and 0x11 written, XOR leaves
// 0x0F0F0E1, SET 0x0F0F0F1 and CLEAR 0x0F0F0E0.
TEST_P(Rp1Alias, ChangesOnlyTheWrittenBitsOfTheRegisterBelow) {
  const AliasCase &c = GetParam();
  simboard::rp1_preset(c.offset, c.before);
  at(c.offset + c.alias) = c.written;
  EXPECT_EQ(simboard::rp1_peek(c.offset), c.after);
  EXPECT_EQ(at(c.offset + c.alias), c.after) << "an alias reads the register";
}

constexpr uint32_t CTRL4 = rp1::ctrl_offset(4);
constexpr uint32_t PAD27 = rp1::pad_offset(27);

// Case names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Registers, Rp1Alias,
    ::testing::Values(
        AliasCase{"out_plain", rp1::RIO_OUT, 0, 0x0F0F0F0, 0x0000011, 0x0000011},
        AliasCase{"out_xor", rp1::RIO_OUT, rp1::ALIAS_XOR, 0x0F0F0F0, 0x0000011, 0x0F0F0E1},
        AliasCase{"out_set", rp1::RIO_OUT, rp1::ALIAS_SET, 0x0F0F0F0, 0x0000011, 0x0F0F0F1},
        AliasCase{"out_clear", rp1::RIO_OUT, rp1::ALIAS_CLEAR, 0x0F0F0F0, 0x0000011, 0x0F0F0E0},
        AliasCase{"oe_set", rp1::RIO_OE, rp1::ALIAS_SET, 0x8000001, 0x0000010, 0x8000011},
        AliasCase{"oe_clear", rp1::RIO_OE, rp1::ALIAS_CLEAR, 0x8000011, 0x8000010, 0x0000001},
        // One bit per line: bits 28 to 31 do not exist.
        AliasCase{"oe_past_the_lines", rp1::RIO_OE, rp1::ALIAS_SET, 0, 0xF0000001, 0x0000001},
        AliasCase{"ctrl_plain", CTRL4, 0, rp1::CTRL_POWER_ON, 0x0000C005, 0x0000C005},
        AliasCase{"ctrl_clear", CTRL4, rp1::ALIAS_CLEAR, 0x0000C01F, 0x0000C01A, 0x00000005},
        AliasCase{"pad_set", PAD27, rp1::ALIAS_SET, 0x56, 0x80, 0xD6},
        AliasCase{"pad_xor", PAD27, rp1::ALIAS_XOR, 0xD6, 0xC0, 0x16}),
    [](const ::testing::TestParamInfo<AliasCase> &info) { return std::string(info.param.name); });

TEST_F(Rp1BoardTest, StatusAndInputWordsIgnoreWritesThroughAnyAlias) {
  // In a writable word this sequence would leave 0 in both places: the plain write of 0 would
  // clear the input word, and the final CLEAR with all ones would clear the status word. The
  // values expected below are therefore proof that the writes were dropped.
  for (const uint32_t alias : {0u, rp1::ALIAS_XOR, rp1::ALIAS_SET, rp1::ALIAS_CLEAR}) {
    at(rp1::status_offset(3) + alias) = 0xFFFFFFFF;
    at(rp1::RIO_SYNC_IN + alias) = 0;
  }
  EXPECT_EQ(simboard::rp1_peek(rp1::RIO_SYNC_IN), 0x0FFFFFFFu) << "every line pulled up";
  EXPECT_EQ(simboard::rp1_peek(rp1::status_offset(3)),
            rp1::STATUS_IN_FROM_PAD | rp1::STATUS_IN_TO_PERI);
  EXPECT_EQ(simboard::rp1_peek(rp1::ctrl_offset(3)), rp1::CTRL_POWER_ON) << "the neighbour too";
}

TEST_F(Rp1BoardTest, EachLoadOfTheInputWordIsAPollAndNothingElseTakesTime) {
  // An odd period makes the sum telling: two polls must add exactly 1400 ns, and a write or
  // another load that took time would show as well.
  simboard::set_poll_period_ns(700);
  const uint64_t start = simboard::now_ns();
  at(rp1::RIO_OE + rp1::ALIAS_SET) = 1;
  load(rp1::RIO_OE);
  load(rp1::ctrl_offset(0));
  EXPECT_EQ(simboard::now_ns(), start);
  load(rp1::RIO_SYNC_IN);
  // A load through an alias of the input word is a poll like one at its plain offset.
  load(rp1::RIO_SYNC_IN + rp1::ALIAS_SET);
  EXPECT_EQ(simboard::now_ns(), start + 1400);
  EXPECT_EQ(simboard::counters().polls, 2u);

  const simboard::EventLog &log = simboard::events();
  // Polls are counted but not logged, so the log holds only the OE write and the loads of OE and
  // CTRL.
  ASSERT_EQ(log.size(), 3u) << "the write and the two loads that are not polls";
  EXPECT_EQ(log[0].kind, simboard::EventKind::Rp1Write);
  // The log keeps the offset as the code used it, alias included, not the register the write ended
  // in.
  EXPECT_EQ(log[0].offset, rp1::RIO_OE + rp1::ALIAS_SET);
  EXPECT_EQ(log[0].value, 1u);
  EXPECT_EQ(log[1].kind, simboard::EventKind::Rp1Load);
  EXPECT_EQ(log[1].offset, rp1::RIO_OE);
  EXPECT_EQ(log[1].value, 1u);
  EXPECT_EQ(log[2].offset, rp1::ctrl_offset(0));
}

// The pad hands the chip the line only with its input enabled; the input
// override then has the last word.
struct InputCase {
  const char *name;
  uint32_t pad;
  // The bare override value; the test shifts it into its place in the control word.
  uint32_t inover;
  // False attaches a sensor that holds the line low; true attaches nothing and relies on the
  // pull-up.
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
  simboard::rp1_preset(rp1::ctrl_offset(line),
                       rp1::FUNCSEL_SYS_RIO | c.inover << rp1::INOVER_SHIFT);
  const uint32_t bit = 1u << line;
  EXPECT_EQ(at(rp1::RIO_SYNC_IN) & bit, c.reads ? bit : 0u);
  EXPECT_EQ(at(rp1::RIO_SYNC_IN) & ~bit, 0x0FFFFFFFu & ~bit) << "the other lines";
}

// The override acts on what the pad hands over, not on the line: a disabled pad hands over low, so
// inverting it reads high even though the line itself is high as well.
INSTANTIATE_TEST_SUITE_P(
    Pads, Rp1Input,
    ::testing::Values(
        InputCase{"enabled_high", rp1::PAD_INPUT_ENABLE, rp1::OVERRIDE_NONE, true, true},
        InputCase{"enabled_low", rp1::PAD_INPUT_ENABLE, rp1::OVERRIDE_NONE, false, false},
        InputCase{"disabled_high", 0, rp1::OVERRIDE_NONE, true, false},
        InputCase{"disabled_inverted", 0, rp1::OVERRIDE_INVERT, true, true},
        InputCase{"enabled_inverted", rp1::PAD_INPUT_ENABLE, rp1::OVERRIDE_INVERT, true, false},
        InputCase{"forced_high", rp1::PAD_INPUT_ENABLE, rp1::OVERRIDE_HIGH, false, true}),
    [](const ::testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

// A line configuration held for 2 ms, then every way of driving it undone
// at once: the sensor answers only if the configuration drove the line low.
struct DriveCase {
  const char *name;
  uint32_t ctrl;
  uint32_t pad;
  bool oe;
  bool out;
  // Whether the sensor must have seen the start signal, and so answers once the line is let go.
  bool drivesLow;
};

void PrintTo(const DriveCase &c, std::ostream *out) { *out << c.name; }

class Rp1Drive : public Rp1BoardTest, public ::testing::WithParamInterface<DriveCase> {};

constexpr uint32_t RIO = rp1::FUNCSEL_SYS_RIO;
constexpr uint32_t PAD_IN = rp1::PAD_INPUT_ENABLE;
// Only shifts the value into its field; the caller combines it with a function through a bitwise
// or.
constexpr uint32_t oeover(uint32_t value) { return value << rp1::OEOVER_SHIFT; }
constexpr uint32_t outover(uint32_t value) { return value << rp1::OUTOVER_SHIFT; }

// A let-go line is pulled up for a few microseconds before the sensor's
// answer pulls it low; one the chip still drives stays at its level.
bool sensor_answers(int line) {
  const uint32_t bit = 1u << line;
  // A line that is low on the first load was not let go. Without this check the loop below would
  // take that low for the sensor's answer.
  if ((load(rp1::RIO_SYNC_IN) & bit) == 0) {
    return false;
  }
  // The bound ends the wait on a line that stays high. Both callers set a poll period of 1000 ns,
  // so 100 loads cover 100 us of simulated time; a shorter period shrinks that span.
  for (int i = 0; i < 100; ++i) {
    if ((load(rp1::RIO_SYNC_IN) & bit) == 0) {
      return true;
    }
  }
  return false;
}

TEST_P(Rp1Drive, SensorSeesALowOnlyWhenTheChipReallyDrivesIt) {
  const DriveCase &c = GetParam();
  const int line = 4;
  const uint32_t bit = 1u << line;
  // The fifth byte is the checksum of the frame, 1 + 2 + 3 + 4 = 10.
  simboard::attach_sensor(line, simboard::dht_sensor(22, {1, 2, 3, 4, 10}));
  simboard::set_poll_period_ns(1000);
  at(rp1::pad_offset(line)) = c.pad;
  // SET and CLEAR take the same bit, so the choice of alias alone decides the level and no other
  // line changes. The level goes in before the output enable, so enabling does not first drive a
  // stale level.
  at(rp1::RIO_OUT + (c.out ? rp1::ALIAS_SET : rp1::ALIAS_CLEAR)) = bit;
  at(rp1::RIO_OE + (c.oe ? rp1::ALIAS_SET : rp1::ALIAS_CLEAR)) = bit;
  at(rp1::ctrl_offset(line)) = c.ctrl;
  // Jumps the clock without a poll, so the line keeps its configuration for the whole 2 ms.
  simboard::set_now_ns(simboard::now_ns() + 2 * MS);
  // Replacing the whole word takes away the function and the overrides together. The OE and OUT
  // bits may stay as they are, since they do not reach the line without the RIO function.
  at(rp1::ctrl_offset(line)) = rp1::FUNCSEL_NULL;
  // Enables the input as well, without which sensor_answers could not see the line in the case
  // that had it disabled.
  at(rp1::pad_offset(line)) = PAD_IN;
  EXPECT_EQ(sensor_answers(line), c.drivesLow);
}

// With the output enable forced on but no RIO function, the line goes low although OUT is set: the
// RIO level does not get through either. An inverted level turns the set OUT bit into a low.
INSTANTIATE_TEST_SUITE_P(
    Configurations, Rp1Drive,
    ::testing::Values(
        DriveCase{"rio_output_low", RIO, PAD_IN, true, false, true},
        DriveCase{"rio_output_high", RIO, PAD_IN, true, true, false},
        DriveCase{"rio_output_enable_off", RIO, PAD_IN, false, false, false},
        DriveCase{"not_the_rio_function", rp1::FUNCSEL_NULL, PAD_IN, true, false, false},
        DriveCase{"another_function", 2, PAD_IN, true, false, false},
        DriveCase{"pad_output_disabled", RIO, PAD_IN | rp1::PAD_OUTPUT_DISABLE, true, false, false},
        DriveCase{"output_forced_off", RIO | oeover(rp1::OVERRIDE_LOW), PAD_IN, true, false, false},
        DriveCase{"output_forced_on_without_rio", rp1::FUNCSEL_NULL | oeover(rp1::OVERRIDE_HIGH),
                  PAD_IN, false, true, true},
        DriveCase{"level_forced_high", RIO | outover(rp1::OVERRIDE_HIGH), PAD_IN, true, false,
                  false},
        DriveCase{"level_inverted", RIO | outover(rp1::OVERRIDE_INVERT), PAD_IN, true, true, true},
        // The pad's input enable has nothing to do with driving.
        DriveCase{"input_disabled", RIO, 0, true, false, true}),
    [](const ::testing::TestParamInfo<DriveCase> &info) { return std::string(info.param.name); });

// Each way of letting go of a line that the RIO drives low, after a long
// enough start signal; and raising it again first, which is no release.
struct ReleaseCase {
  const char *name;
  // The complete offset, alias included, since the test makes the release with one plain store.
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
  at(rp1::pad_offset(line)) = PAD_IN;
  at(rp1::ctrl_offset(line)) = RIO;
  at(rp1::RIO_OE + rp1::ALIAS_SET) = bit;  // low from here: OUT is 0
  simboard::set_now_ns(simboard::now_ns() + 2 * MS);
  at(c.offset) = c.value;
  EXPECT_EQ(sensor_answers(line), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Rp1Release,
    ::testing::Values(
        ReleaseCase{"output_enable_cleared", rp1::RIO_OE + rp1::ALIAS_CLEAR, 1u << 27, true},
        ReleaseCase{"output_enable_toggled", rp1::RIO_OE + rp1::ALIAS_XOR, 1u << 27, true},
        ReleaseCase{"function_taken_away", rp1::ctrl_offset(27), rp1::FUNCSEL_NULL, true},
        ReleaseCase{"pad_output_disabled", rp1::pad_offset(27), PAD_IN | rp1::PAD_OUTPUT_DISABLE,
                    true},
        ReleaseCase{"output_forced_off", rp1::ctrl_offset(27), RIO | oeover(rp1::OVERRIDE_LOW),
                    true},
        ReleaseCase{"another_line_cleared", rp1::RIO_OE + rp1::ALIAS_CLEAR, 1u << 26, false},
        ReleaseCase{"driven_high_instead", rp1::RIO_OUT + rp1::ALIAS_SET, 1u << 27, false}),
    [](const ::testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dhttest
