// Figures for the simulated board's fault mechanism: the cost of one
// trapped access on each path, and of whole reads replayed at a fine poll
// period. Run with SIMBOARD_SINGLE_STEP=1 to single-step the loads too.
//
//   simboard_benchmark [iterations]

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "board.h"
#include "capture_file.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "real_calls.h"

namespace {

// The real clock: this program links the simulated one.
double real_seconds() {
  return static_cast<double>(real::monotonic_ns()) / static_cast<double>(real::NANOS_PER_SECOND);
}

}  // namespace

int main(int argc, char **argv) {
  const long iterations = argc > 1 ? atol(argv[1]) : 200000;
  if (simboard::attach(&pi_mmio_gpio) != 0) {
    fprintf(stderr, "cannot attach the board\n");
    return 1;
  }
  simboard::reset();
  const char *mode = getenv("SIMBOARD_SINGLE_STEP");
  printf("loads %s\n", mode != nullptr && mode[0] == '1' ? "single-stepped" : "answered in place");

  double start = real_seconds();
  uint32_t sink = 0;
  for (long i = 0; i < iterations; ++i) {
    sink += pi_mmio_gpio[simboard::LEVEL0];
  }
  double elapsed = real_seconds() - start;
  printf("poll of the level register: %.2f us\n", elapsed / static_cast<double>(iterations) * 1e6);

  start = real_seconds();
  for (long i = 0; i < iterations; ++i) {
    pi_mmio_gpio[20] = static_cast<uint32_t>(i);
  }
  elapsed = real_seconds() - start;
  printf("store (single-stepped): %.2f us\n", elapsed / static_cast<double>(iterations) * 1e6);

  for (const char *name : {"am2302_1mhz.txt", "dht11_1mhz.txt"}) {
    const simboard::CaptureFile file =
        simboard::load_capture(std::string(DHT_CAPTURES_DIR) + "/" + name);
    for (const uint64_t period : {5, 50}) {
      simboard::reset();
      simboard::set_poll_period_ns(period);
      simboard::attach_sensor(4, simboard::replay_sensor(file, 0));
      float humidity = 0.0f;
      float temperature = 0.0f;
      start = real_seconds();
      const int status = pi_dht_read(file.type, 4, &humidity, &temperature);
      elapsed = real_seconds() - start;
      printf("replay %s at %3llu ns: status %d, %llu polls, %.2f s wall\n", name,
             static_cast<unsigned long long>(period), status,
             static_cast<unsigned long long>(simboard::counters().polls), elapsed);
    }
  }
  return sink == 0x12345678u ? 2 : 0;
}
