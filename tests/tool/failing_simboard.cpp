// A simulated board whose set-up fails, for dht-read's handling of that:
// DHT_FAILING_SIMBOARD=attach fails the mapping of the register block,
// =sensor the attaching of the sensor. Linked in place of the real board.

#include <cstdlib>
#include <cstring>

#include "simboard_c.h"

namespace {

bool fails(const char *step) {
  const char *failing = std::getenv("DHT_FAILING_SIMBOARD");
  return failing != nullptr && std::strcmp(failing, step) == 0;
}

}  // namespace

int simboard_attach(volatile uint32_t **) { return fails("attach") ? -1 : 0; }

void simboard_reset(void) {}

void simboard_set_poll_period_ns(uint64_t) {}

void simboard_use_real_clock(int) {}

uint32_t simboard_clock_ns32(void) { return 0; }

int simboard_attach_dht_values(int, int, float, float) { return fails("sensor") ? -1 : 0; }
