#include "simulated_sensor.h"

#include <cstdio>
#include <cstdlib>

#include "pi_mmio.h"
#include "simboard_c.h"

namespace dhtread {

namespace {
// Slow enough that the transmission takes few polls (each one faults into
// the board), fast enough that every phase is many polls long.
constexpr uint64_t POLL_PERIOD_NS = 500;
}  // namespace

void attach_simulated_sensor(int type, int pin, float temperature, float humidity) {
  if (simboard_attach(&pi_mmio_gpio) != 0) {
    std::fputs("dht-read: the simulated board could not be set up\n", stderr);
    std::exit(1);
  }
  simboard_reset();
  // This process keeps the C library's clocks: the 500 ms and 20 ms waits are
  // real, and the board measures the start signal on the real clock.
  simboard_use_real_clock(1);
  simboard_set_poll_period_ns(POLL_PERIOD_NS);
  simboard_attach_dht_values(type, pin, humidity, temperature);
}

}  // namespace dhtread
