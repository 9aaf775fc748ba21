// dht-read's simulated sensors, but ones whose every answer has a wrong
// checksum: a command whose readings all fail, for what a failed reading
// looks like downstream. Linked in place of simulated_sensor.cpp.

#include <cstdint>

#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "simboard_c.h"
#include "simulated_sensor.h"

namespace dhtread {

std::string attach_simulated_sensors(const std::vector<SensorSpec> &sensors,
                                     const std::optional<float> & /*temperature*/,
                                     const std::optional<float> & /*humidity*/) {
  if (simboard_attach(&pi_mmio_gpio) != 0) {
    return "its register block could not be mapped";
  }
  simboard_reset();
  simboard_use_real_clock(1);
  simboard_set_poll_period_ns(500);
  pi_dht_block_clock = simboard_clock_ns32;
  // 48.0 %RH, 21.5 °C, and a checksum one off.
  const uint8_t bytes[5] = {0x01, 0xe0, 0x00, 0xd7, 0xb9};
  for (const SensorSpec &sensor : sensors) {
    if (simboard_attach_dht_bytes(dht_read_type(sensor.type), sensor.pin, bytes) != 0) {
      return "it refused a sensor";
    }
  }
  return "";
}

}  // namespace dhtread
