// A whole read on a Pi 5, through the RP1 window: the register accesses,
// waits and scheduling in order, the line left as it was found, the other
// lines untouched, and the pins the RP1 does not have refused.

#include <sched.h>
#include <time.h>

#include <vector>

#include "board_fixture.h"

namespace dhttest {
namespace {

namespace rp1 = simboard::rp1;
using simboard::Event;
using simboard::EventKind;

constexpr uint64_t MS = 1000000;
constexpr uint32_t LINE_MASK = 0x0FFFFFFF;

// What the kernel leaves on a line that nothing claims: no function, its
// output forced off, the pad's output disabled and its input off too. The
// read must undo all four to drive the line, and put them back afterwards.
constexpr uint32_t PARKED_CTRL = rp1::FUNCSEL_NULL | rp1::OVERRIDE_LOW << rp1::OEOVER_SHIFT;
constexpr uint32_t PARKED_PAD =
    rp1::PAD_OUTPUT_DISABLE | rp1::PAD_PULL_UP | rp1::PAD_SCHMITT | 0x30;

// The other lines: every one at some function with some overrides and
// interrupt bits, pads of every kind, so that a write that reaches a
// neighbour shows.
uint32_t preset_ctrl(int line) {
  return static_cast<uint32_t>(line % 9) | static_cast<uint32_t>(line % 4) << 12 |
         static_cast<uint32_t>(line % 3) << 16 | 0x10000000u;
}
uint32_t preset_pad(int line) { return static_cast<uint32_t>(line * 37) & 0xFF; }
constexpr uint32_t PRESET_OUT = 0x0A5C3F0F;
constexpr uint32_t PRESET_OE = 0x05A0C0F0;

void preset_lines(int pin) {
  for (int line = 0; line < rp1::LINE_COUNT; ++line) {
    simboard::rp1_preset(rp1::ctrl_offset(line), line == pin ? PARKED_CTRL : preset_ctrl(line));
    simboard::rp1_preset(rp1::pad_offset(line), line == pin ? PARKED_PAD : preset_pad(line));
  }
  simboard::rp1_preset(rp1::RIO_OUT, PRESET_OUT);
  simboard::rp1_preset(rp1::RIO_OE, PRESET_OE);
}

class Rp1ReadSequence : public Rp1BoardTest, public ::testing::WithParamInterface<int> {};

TEST_P(Rp1ReadSequence, DrivesTheLineThroughTheRioAndPutsItBack) {
  const int pin = GetParam();
  const uint32_t bit = 1u << pin;
  const uint32_t ctrl = rp1::ctrl_offset(pin);
  const uint32_t pad = rp1::pad_offset(pin);
  preset_lines(pin);
  simboard::attach_sensor(pin, simboard::dht_sensor(22, {0x02, 0x8C, 0x01, 0x5F, 0xEE}));

  const Reading reading = read(22, pin);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 65.2f);
  EXPECT_FLOAT_EQ(reading.temperature, 35.1f);

  struct Step {
    EventKind kind;
    uint32_t offset;  // of an RP1 access
    uint64_t value;   // written, or loaded
  };
  const uint32_t ready = (PARKED_PAD & ~rp1::PAD_OUTPUT_DISABLE) | rp1::PAD_INPUT_ENABLE;
  const std::vector<Step> expected = {
      {EventKind::Rp1Load, ctrl, PARKED_CTRL},  // kept, to be put back
      {EventKind::Rp1Load, pad, PARKED_PAD},
      {EventKind::Rp1Write, rp1::RIO_OE + rp1::ALIAS_CLEAR, bit},  // not driven yet
      {EventKind::Rp1Load, pad, PARKED_PAD},
      {EventKind::Rp1Write, pad, ready},
      {EventKind::Rp1Load, ctrl, PARKED_CTRL},
      {EventKind::Rp1Write, ctrl, rp1::FUNCSEL_SYS_RIO},  // the RIO's, no overrides
      {EventKind::Rp1Write, rp1::RIO_OE + rp1::ALIAS_SET, bit},
      {EventKind::SchedGetPriorityMax, 0, 0},
      {EventKind::SchedSet, 0, 0},
      {EventKind::Rp1Write, rp1::RIO_OUT + rp1::ALIAS_SET, bit},  // high
      {EventKind::ClockRead, 0, 0},                               // the sleep's deadline: 500 ms on
      {EventKind::Sleep, 0, 0},                                   // until then
      {EventKind::Rp1Write, rp1::RIO_OUT + rp1::ALIAS_CLEAR, bit},  // start signal
      {EventKind::Rp1Load, rp1::RIO_OE, (PRESET_OE | bit)},         // the write has landed
      {EventKind::ClockRead, 0, 0},
      {EventKind::Rp1Write, rp1::RIO_OE + rp1::ALIAS_CLEAR, bit},  // let go
      {EventKind::Rp1Load, rp1::RIO_OE, PRESET_OE & ~bit},
      {EventKind::ClockRead, 0, 0},  // the edge times
      {EventKind::SchedSet, 0, 0},
      {EventKind::Rp1Write, ctrl, PARKED_CTRL},  // put back
      {EventKind::Rp1Write, pad, PARKED_PAD},
  };
  const simboard::EventLog &log = simboard::events();
  ASSERT_EQ(log.dropped(), 0u);
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Event &e = log[i];
    EXPECT_EQ(e.kind, expected[i].kind)
        << "event " << i << ": " << simboard::event_kind_name(e.kind);
    if (e.kind == EventKind::Rp1Write || e.kind == EventKind::Rp1Load) {
      EXPECT_EQ(e.offset, expected[i].offset) << "event " << i;
      EXPECT_EQ(e.value, expected[i].value) << "event " << i;
    }
  }

  const Event &raise = log[9];
  const Event &high = log[10];
  const Event &sleep = log[12];
  const Event &low = log[13];
  const Event &released = log[16];
  const Event &normal = log[19];
  EXPECT_EQ(raise.policy, SCHED_FIFO);
  EXPECT_EQ(raise.priority, 99);
  EXPECT_EQ(high.inForce.policy, SCHED_FIFO);
  EXPECT_EQ(sleep.flags, TIMER_ABSTIME);
  EXPECT_EQ(low.timeNs, sleep.value) << "high until the deadline";
  EXPECT_GE(low.timeNs - high.timeNs, 500 * MS);
  EXPECT_LT(low.timeNs - high.timeNs, 500 * MS + MS);
  EXPECT_GE(released.timeNs - low.timeNs, 20 * MS);
  EXPECT_LT(released.timeNs - low.timeNs, 21 * MS);
  EXPECT_EQ(normal.policy, SCHED_OTHER);
  EXPECT_EQ(normal.priority, 0);
  EXPECT_GT(simboard::counters().polls, 0u);
  EXPECT_EQ(simboard::counters().nonFifoPolls, 0u) << "every poll at FIFO 99";

  for (int line = 0; line < rp1::LINE_COUNT; ++line) {
    EXPECT_EQ(simboard::rp1_peek(rp1::ctrl_offset(line)),
              line == pin ? PARKED_CTRL : preset_ctrl(line))
        << "control word of line " << line;
    EXPECT_EQ(simboard::rp1_peek(rp1::pad_offset(line)),
              line == pin ? PARKED_PAD : preset_pad(line))
        << "pad of line " << line;
  }
  EXPECT_EQ(simboard::rp1_peek(rp1::RIO_OUT), PRESET_OUT & ~bit) << "only the line's output bit";
  EXPECT_EQ(simboard::rp1_peek(rp1::RIO_OE), PRESET_OE & ~bit) << "only the line's output enable";
}

INSTANTIATE_TEST_SUITE_P(HeaderLines, Rp1ReadSequence, ::testing::Values(0, 4, 27),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "pin_" + std::to_string(info.param);
                         });

// A line that was the RIO's output before the read is an input after it,
// with its function, pulls and drive as they were.
TEST_F(Rp1BoardTest, LineThatWasAnRioOutputIsLeftAnInput) {
  const int pin = 13;
  const uint32_t bit = 1u << pin;
  const uint32_t padBefore = rp1::PAD_INPUT_ENABLE | rp1::PAD_PULL_DOWN | 0x10;
  simboard::rp1_preset(rp1::ctrl_offset(pin), rp1::FUNCSEL_SYS_RIO);
  simboard::rp1_preset(rp1::pad_offset(pin), padBefore);
  simboard::rp1_preset(rp1::RIO_OE, bit);
  simboard::rp1_preset(rp1::RIO_OUT, bit);
  simboard::attach_sensor(pin, simboard::dht_sensor(11, {0x37, 0x00, 0x18, 0x00, 0x4F}));

  const Reading reading = read(11, pin);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 55.0f);
  EXPECT_EQ(simboard::rp1_peek(rp1::ctrl_offset(pin)), rp1::FUNCSEL_SYS_RIO);
  EXPECT_EQ(simboard::rp1_peek(rp1::pad_offset(pin)), padBefore);
  EXPECT_EQ(simboard::rp1_peek(rp1::RIO_OE) & bit, 0u) << "not driven";
  EXPECT_EQ(simboard::rp1_peek(rp1::status_offset(pin)) & rp1::STATUS_OE_TO_PAD, 0u);
}

// Every way out after the line was taken puts it back and leaves the thread
// at normal scheduling.
struct Rp1Exit {
  const char *name;
  bool sensor;
  bool holdsLow;
  simboard::DhtBytes bytes;
  int status;
};

void PrintTo(const Rp1Exit &c, std::ostream *out) { *out << c.name; }

class Rp1ReadExit : public Rp1BoardTest, public ::testing::WithParamInterface<Rp1Exit> {};

TEST_P(Rp1ReadExit, PutsTheLineBackAndTheThreadAtNormalScheduling) {
  const Rp1Exit &c = GetParam();
  const int pin = 4;
  preset_lines(pin);
  if (c.sensor) {
    simboard::attach_sensor(pin, simboard::dht_sensor(22, c.bytes));
  } else if (c.holdsLow) {
    simboard::attach_sensor(pin, simboard::held_low_line());
  }
  const Reading reading = read(22, pin);
  EXPECT_EQ(reading.status, c.status);
  EXPECT_EQ(simboard::rp1_peek(rp1::ctrl_offset(pin)), PARKED_CTRL);
  EXPECT_EQ(simboard::rp1_peek(rp1::pad_offset(pin)), PARKED_PAD);
  EXPECT_EQ(simboard::rp1_peek(rp1::RIO_OE), PRESET_OE & ~(1u << pin));
  EXPECT_EQ(simboard::sched_state().policy, SCHED_OTHER);
  EXPECT_EQ(simboard::sched_state().priority, 0);
  EXPECT_EQ(simboard::counters().nonFifoPolls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Rp1ReadExit,
    ::testing::Values(
        Rp1Exit{"success", true, false, {0x02, 0x8C, 0x01, 0x5F, 0xEE}, DHT_READ_OK},
        Rp1Exit{"no_sensor", false, false, {}, DHT_READ_TIMEOUT},
        Rp1Exit{"line_held_low", false, true, {}, DHT_READ_TIMEOUT},
        Rp1Exit{"checksum", true, false, {0x02, 0x8C, 0x01, 0x5F, 0xEF}, DHT_READ_CHECKSUM}),
    [](const ::testing::TestParamInfo<Rp1Exit> &info) { return std::string(info.param.name); });

// Bank 0 of the RP1 ends at GPIO 27: nothing is touched for a pin past it.
class Rp1Refusal : public Rp1BoardTest, public ::testing::WithParamInterface<int> {};

TEST_P(Rp1Refusal, PinOutsideTheHeaderLinesTouchesNothing) {
  const int pin = GetParam();
  simboard::set_sched_state({SCHED_BATCH, 0});
  const Reading reading = read(22, pin);
  EXPECT_EQ(reading.status, DHT_READ_BAD_ARGUMENT);
  EXPECT_EQ(reading.humidity, 0.0f);
  EXPECT_EQ(reading.temperature, 0.0f);
  EXPECT_EQ(simboard::events().size(), 0u) << "no access, no wait, no scheduling call";
  EXPECT_EQ(simboard::counters().loads, 0u);
  EXPECT_EQ(simboard::counters().stores, 0u);
  EXPECT_EQ(simboard::sched_state().policy, SCHED_BATCH);
}

INSTANTIATE_TEST_SUITE_P(Pins, Rp1Refusal, ::testing::Values(-1, 28, 31, 32),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return info.param < 0 ? std::string("minus_1")
                                                 : "pin_" + std::to_string(info.param);
                         });

// A block that the caller put into pi_mmio_gpio is read as a BCM block, even
// where the RP1 window is mapped too.
TEST_F(Rp1BoardTest, CallersBcmBlockWinsOverTheRp1Window) {
  ASSERT_EQ(simboard::attach(&pi_mmio_gpio), 0);
  simboard::attach_sensor(4, simboard::dht_sensor(22, {0x02, 0x8C, 0x01, 0x5F, 0xEE}));
  ASSERT_EQ(read(22, 4).status, DHT_READ_OK);
  EXPECT_TRUE(events_of(EventKind::Rp1Write).empty());
  EXPECT_TRUE(events_of(EventKind::Rp1Load).empty());
  EXPECT_EQ(events_of(EventKind::SetWrite).size(), 1u);
  pi_mmio_gpio = nullptr;
}

}  // namespace
}  // namespace dhttest
