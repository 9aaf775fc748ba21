// A stand-in board (stand_in_devices.h) for the tests that need a board but
// not a particular one: the device trees of two real boards, and a fixture.
#ifndef STAND_IN_BOARD_H
#define STAND_IN_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "pi_mmio.h"
#include "pi_mmio_rp1.h"
#include "stand_in_devices.h"

namespace standin {

// A property of big-endian 32-bit cells, as the kernel shows soc/ranges.
inline std::string be_cells(std::initializer_list<uint32_t> values) {
  std::string bytes;
  for (const uint32_t v : values) {
    for (const int shift : {24, 16, 8, 0}) {
      bytes += static_cast<char>(v >> shift);
    }
  }
  return bytes;
}

// A NUL-separated list as the tree stores it, each name with its NUL.
template <size_t N>
std::string name_list(const char (&names)[N]) {
  return std::string(names, N - 1);
}

// A Raspberry Pi 1 Model B+ (BCM2835, peripherals at 0x20000000).
inline void stand_in_pi1() {
  g_devices.tree.clear();
  g_devices.tree["compatible"] = name_list("raspberrypi,model-b-plus\0brcm,bcm2835\0");
  g_devices.tree["soc/ranges"] = be_cells({0x7e000000, 0x20000000, 0x02000000});
}

// A Raspberry Pi 5 (BCM2712: the header's GPIO in the RP1, through /dev/gpiomem0).
inline void stand_in_pi5() {
  g_devices.tree.clear();
  g_devices.tree["compatible"] = name_list("raspberrypi,5-model-b\0brcm,bcm2712\0");
}

// Every device call interposed (or the test stops before anything could
// reach a real device), fresh stand-ins, both maps unmapped before and after.
class StandInBoardTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string bypassed = functions_not_interposed();
    ASSERT_TRUE(bypassed.empty()) << "not interposed: " << bypassed;
    reset();
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
  }

  void TearDown() override {
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
    reset();
  }
};

}  // namespace standin

#endif  // STAND_IN_BOARD_H
