// Preloaded into the package tests' consumers, which are built exactly as a
// user builds them: before main, points the installed library's register map
// at the simulated board, with a DHT22 on GPIO 4 measuring 21.5 degrees and
// 48.0 %RH. The consumer's read then runs the packaged library's code
// unchanged, on the real clock, and touches no device.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "simboard_c.h"

namespace {

__attribute__((constructor)) void attach_simulated_sensor() {
  auto gpio = static_cast<volatile uint32_t **>(dlsym(RTLD_DEFAULT, "pi_mmio_gpio"));
  if (gpio == nullptr || simboard_attach(gpio) != 0) {
    std::fprintf(stderr, "simulated sensor: no pi_mmio_gpio to attach the board to\n");
    std::_Exit(99);
  }
  // The answer timed on the board's clock, whose polls stand for a fixed
  // time each however long they really take (an older library has no such
  // clock, and times it on the real one).
  auto clock = static_cast<uint32_t (**)(void)>(dlsym(RTLD_DEFAULT, "pi_dht_block_clock"));
  if (clock != nullptr) {
    *clock = simboard_clock_ns32;
  }
  simboard_reset();
  simboard_use_real_clock(1);
  if (simboard_attach_dht_values(22, 4, 48.0f, 21.5f) != 0) {
    std::_Exit(99);
  }
}

}  // namespace
