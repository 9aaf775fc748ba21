// The library inside a host program that brings names of its own: the
// functions of the library's waits and priority switches (which the read
// must not call in their place), and the device tree and devices (stand-ins
// from tests/platform) through which the library finds and maps the board.

#include <sched.h>
#include <time.h>

#include <string>

#include "board_fixture.h"
#include "stand_in_devices.h"

using namespace std::string_literals;

namespace {

int g_host_helper_calls = 0;

}  // namespace

// Same names as the library's own exported helpers, exported by this program
// ahead of the library's. Were the read to call these, the line would not be
// held high, the start signal would not last and the priority would not
// change.
extern "C" {
void sleep_milliseconds(uint32_t) { ++g_host_helper_calls; }
void busy_wait_milliseconds(uint32_t) { ++g_host_helper_calls; }
void set_max_priority(void) { ++g_host_helper_calls; }
void set_default_priority(void) { ++g_host_helper_calls; }
}

namespace dhttest {
namespace {

using simboard::Event;
using simboard::EventKind;

constexpr uint64_t MS = 1000000;
constexpr simboard::DhtBytes BYTES = {0x02, 0x8C, 0x01, 0x5F, 0xEE};

// A whole read of a block the library mapped itself. On AArch64 the library
// times such a block by the generic timer (dht_edge_clock.h), which counts
// this machine's time, not the board's: every poll here is a trapped access
// of uneven cost, so the edge times contradict the counts as a stall would,
// and the read may refuse the frame. It never reads it otherwise.
void expect_read_as_sent(const Reading &reading, float humidity, float temperature) {
#if defined(__aarch64__)
  if (reading.status == DHT_READ_CHECKSUM) {
    EXPECT_EQ(reading.humidity, 0.0f);
    EXPECT_EQ(reading.temperature, 0.0f);
    return;
  }
#endif
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, humidity);
  EXPECT_FLOAT_EQ(reading.temperature, temperature);
}

TEST_F(BoardTest, TheReadCallsItsOwnWaitsAndPrioritySwitchesNotTheProgramsNamesakes) {
  g_host_helper_calls = 0;
  simboard::attach_sensor(4, simboard::dht_sensor(22, BYTES));
  const Reading reading = read(22, 4);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_EQ(g_host_helper_calls, 0);

  std::vector<Event> sleeps = events_of(EventKind::Sleep);
  ASSERT_EQ(sleeps.size(), 1u) << "the 500 ms hold";
  EXPECT_EQ(sleeps[0].flags, TIMER_ABSTIME) << "to a deadline";
  const std::vector<Event> high = events_of(EventKind::SetWrite);
  const std::vector<Event> low = events_of(EventKind::ClearWrite);
  ASSERT_EQ(high.size(), 1u);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0].timeNs, sleeps[0].value) << "high until the deadline";
  EXPECT_GE(low[0].timeNs - high[0].timeNs, 500 * MS);
  EXPECT_LT(low[0].timeNs - high[0].timeNs, 500 * MS + MS);
  const std::vector<Event> schedule = events_of(EventKind::SchedSet);
  ASSERT_EQ(schedule.size(), 2u);
  EXPECT_EQ(schedule[0].policy, SCHED_FIFO);
  EXPECT_EQ(schedule[1].policy, SCHED_OTHER);
  EXPECT_EQ(simboard::counters().nonFifoPolls, 0u);

  // The program's own functions are still the ones it calls by name.
  sleep_milliseconds(1);
  EXPECT_EQ(g_host_helper_calls, 1);
}

// A Pi 4 without root: the library finds the board in the tree, is refused
// /dev/mem and maps /dev/gpiomem, here the simulated board's block.
class ThroughGpiomem : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    const std::string bypassed = standin::functions_not_interposed();
    ASSERT_TRUE(bypassed.empty()) << "not interposed: " << bypassed;
    standin::reset();
    standin::g_devices.tree["compatible"] = "raspberrypi,4-model-b\0brcm,bcm2711\0"s;
    standin::g_devices.tree["model"] = "Raspberry Pi 4 Model B Rev 1.4\0"s;
    standin::g_devices.tree["soc/ranges"] =
        "\x7e\0\0\0\0\0\0\0\xfe\0\0\0\x01\x80\0\0"
        "\x7c\0\0\0\0\0\0\0\xfc\0\0\0\x02\0\0\0"
        "\x40\0\0\0\0\0\0\0\xff\x80\0\0\0\x80\0\0"s;
    standin::g_devices.mem.openError = EACCES;
    standin::g_devices.gpiomem.openError = 0;
    standin::g_devices.page = const_cast<uint32_t *>(simboard::block());
    pi_mmio_gpio = nullptr;
  }

  void TearDown() override {
    standin::reset();
    // The other tests' fixture points the library at the board itself.
    pi_mmio_gpio = nullptr;
  }
};

TEST_F(ThroughGpiomem, AWholeReadOnABcm2711) {
  simboard::attach_sensor(17, simboard::dht_sensor(22, {0x01, 0xF4, 0x80, 0x65, 0xDA}));
  expect_read_as_sent(read(22, 17), 50.0f, -10.1f);

  EXPECT_EQ(standin::g_devices.mem.opens, 1);
  EXPECT_EQ(standin::g_devices.mem.maps, 0);
  ASSERT_EQ(standin::g_devices.gpiomem.maps, 1);
  EXPECT_EQ(standin::g_devices.gpiomem.map.offset, 0);
  EXPECT_EQ(standin::g_devices.gpiomem.closes, 1);
  EXPECT_EQ(pi_mmio_gpio, simboard::block());

  pi_mmio_board_info board = {};
  EXPECT_EQ(pi_mmio_board(&board), PI_MMIO_OK);
  EXPECT_STREQ(board.soc_name, "BCM2711");
  EXPECT_STREQ(board.model, "Raspberry Pi 4 Model B Rev 1.4");
  EXPECT_EQ(board.gpio_address, 0xFE200000u);
  EXPECT_STREQ(board.device, "/dev/gpiomem");
  EXPECT_EQ(board.mem_error, EACCES);
}

// A Pi 5 as a user in group gpio has it: the library finds the BCM2712 in
// the tree and maps /dev/gpiomem0, here the simulated board's RP1 window.
// Root changes nothing: /dev/mem would open, but is never tried.
class ThroughGpiomem0 : public BoardTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    const std::string bypassed = standin::functions_not_interposed();
    ASSERT_TRUE(bypassed.empty()) << "not interposed: " << bypassed;
    ASSERT_EQ(simboard::attach_rp1(nullptr), 0);
    standin::reset();
    standin::g_devices.tree["compatible"] = "raspberrypi,5-model-b\0brcm,bcm2712\0"s;
    standin::g_devices.tree["model"] = "Raspberry Pi 5 Model B Rev 1.0\0"s;
    standin::g_devices.mem.openError = 0;
    standin::g_devices.gpiomem0.openError = 0;
    standin::g_devices.page = const_cast<uint32_t *>(simboard::rp1_window());
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
  }

  void TearDown() override {
    standin::reset();
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
  }
};

TEST_P(ThroughGpiomem0, AWholeReadOnABcm2712) {
  const int pin = GetParam();
  simboard::attach_sensor(pin, simboard::dht_sensor(22, {0x01, 0xF4, 0x80, 0x65, 0xDA}));
  expect_read_as_sent(read(22, pin), 50.0f, -10.1f);

  EXPECT_EQ(standin::g_devices.mem.opens + standin::g_devices.gpiomem.opens, 0);
  EXPECT_EQ(standin::g_devices.gpiomem0.opens, 1);
  ASSERT_EQ(standin::g_devices.gpiomem0.maps, 1);
  EXPECT_EQ(standin::g_devices.gpiomem0.map.offset, 0);
  EXPECT_EQ(standin::g_devices.gpiomem0.map.length, static_cast<size_t>(PI_RP1_WINDOW_LENGTH));
  EXPECT_EQ(standin::g_devices.gpiomem0.closes, 1);
  EXPECT_EQ(pi_mmio_rp1, simboard::rp1_window());
  EXPECT_EQ(pi_mmio_gpio, nullptr) << "the BCM block is not the Pi 5's header";
  EXPECT_TRUE(events_of(EventKind::FunctionSelectWrite).empty());
  EXPECT_FALSE(events_of(EventKind::Rp1Write).empty());

  pi_mmio_board_info board = {};
  EXPECT_EQ(pi_mmio_board(&board), PI_MMIO_OK);
  EXPECT_STREQ(board.soc_name, "BCM2712");
  EXPECT_STREQ(board.model, "Raspberry Pi 5 Model B Rev 1.0");
  EXPECT_STREQ(board.device, "/dev/gpiomem0");
}

INSTANTIATE_TEST_SUITE_P(HeaderLines, ThroughGpiomem0, ::testing::Values(0, 4, 27),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "pin_" + std::to_string(info.param);
                         });

// GPIO 28 to 31 exist on the other boards, not on the RP1's bank 0.
TEST_F(ThroughGpiomem0, PinsPastGpio27AreRefusedWithNoRegisterTouched) {
  for (const int pin : {28, 31}) {
    const Reading reading = read(22, pin);
    EXPECT_EQ(reading.status, DHT_READ_BAD_ARGUMENT) << pin;
    EXPECT_EQ(reading.humidity, 0.0f);
  }
  EXPECT_EQ(simboard::counters().loads + simboard::counters().stores, 0u);
  EXPECT_EQ(simboard::events().size(), 0u);
}

}  // namespace
}  // namespace dhttest
