// Device trees of real boards for the stand-ins (stand_in_devices.h), for
// the tests that need a board but not a particular one.
#ifndef STAND_IN_TREES_H
#define STAND_IN_TREES_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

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

}  // namespace standin

#endif  // STAND_IN_TREES_H
