#include "pi_dht_capture_copy.h"

static_assert(DHT_CAPTURE_MAX_PHASES == DHT_CAPTURE_PHASES,
              "the exported capture holds every phase the read captures");

namespace {

// The ticks per second of the edge clock (dht_edge_clock.h).
constexpr uint32_t MONOTONIC_HZ = 1000000000u;

uint32_t clock_hz(const DhtEdgeClock clock) {
#if defined(__aarch64__)
  if (clock.counter) {
    uint64_t hz;
    __asm__ __volatile__("mrs %0, cntfrq_el0" : "=r"(hz));
    return static_cast<uint32_t>(hz);
  }
#endif
  static_cast<void>(clock);
  return MONOTONIC_HZ;
}

}  // namespace

void pi_dht_copy_capture(const DhtCapture &capture, const int captured, const DhtEdgeClock clock,
                         const int block, const bool ownBlock, pi_dht_capture *out) {
  out->block = block;
  out->own_block = ownBlock ? 1 : 0;
#if defined(__aarch64__)
  out->clock = clock.counter ? DHT_CAPTURE_CLOCK_COUNTER : DHT_CAPTURE_CLOCK_MONOTONIC;
#else
  out->clock = DHT_CAPTURE_CLOCK_MONOTONIC;
#endif
  if (clock.caller != nullptr) {
    out->clock = DHT_CAPTURE_CLOCK_CALLER;
  }
  out->clock_hz = clock_hz(clock);
  out->wait_polls = capture.waitPolls;
  if (captured < 0) {
    out->ended = DHT_CAPTURE_AT_LIMIT;
    out->phases = capture.waitPolls >= DHT_COUNT_LIMIT ? 0 : capture.phases;
  } else {
    out->ended = captured < DHT_CAPTURE_PHASES ? DHT_CAPTURE_IDLED : DHT_CAPTURE_FULL;
    out->phases = captured;
    // The high that ended the capture was counted to its limit: the
    // response's to the poll limit, any later one to the idle limit.
    if (out->ended == DHT_CAPTURE_IDLED) {
      out->idle_polls =
          captured > DHT_RESPONSE_HIGH
              ? dht_idle_limit(capture.counts[DHT_RESPONSE_LOW], capture.counts[DHT_RESPONSE_HIGH])
              : static_cast<uint32_t>(DHT_COUNT_LIMIT);
    }
  }
  for (int i = 0; i < DHT_CAPTURE_PHASES; ++i) {
    out->counts[i] = capture.counts[i];
  }
  for (int i = 0; i < DHT_CAPTURE_PHASES + 2; ++i) {
    out->edges[i] = capture.edges[i];
  }
  // The low that lasted the limit is left out of the read's own counts.
  if (captured < 0 && out->phases < DHT_CAPTURE_PHASES && capture.waitPolls < DHT_COUNT_LIMIT) {
    out->counts[out->phases] = DHT_COUNT_LIMIT;
  }
}
