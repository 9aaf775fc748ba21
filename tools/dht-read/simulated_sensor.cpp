#include "simulated_sensor.h"

#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "simboard_c.h"
#include "simulated_values.h"

namespace dhtread {

namespace {
// Slow enough that the transmission takes few polls (each one faults into
// the board), fast enough that every phase is many polls long.
constexpr uint64_t POLL_PERIOD_NS = 500;
}  // namespace

std::string attach_simulated_sensors(const std::vector<SensorSpec> &sensors,
                                     const std::optional<float> &temperature,
                                     const std::optional<float> &humidity) {
  if (simboard_attach(&pi_mmio_gpio) != 0) {
    return "its register block could not be mapped";
  }
  simboard_reset();
  // This process keeps the C library's clocks: the 500 ms and 20 ms waits are
  // real, and the board measures the start signal on the real clock.
  simboard_use_real_clock(1);
  simboard_set_poll_period_ns(POLL_PERIOD_NS);
  // A poll that faults into the board takes microseconds of real time but
  // stands for POLL_PERIOD_NS of the line's: the answer is timed on the
  // board's clock, as a real line is timed on the board's own.
  pi_dht_block_clock = simboard_clock_ns32;
  for (const SensorSpec &sensor : sensors) {
    const int type = dht_read_type(sensor.type);
    if (simboard_attach_dht_values(
            type, sensor.pin, simulated_value(simulated_humidity(type), humidity),
            simulated_value(simulated_temperature(type), temperature)) != 0) {
      return "it refused a sensor of type " + std::to_string(type) + " on GPIO " +
             std::to_string(sensor.pin);
    }
  }
  return "";
}

}  // namespace dhtread
