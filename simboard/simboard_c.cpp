/*
 * Gives C callers the board's C++ functions: each call converts or checks its arguments, forwards
 * them and turns the result into plain C types, keeping no state of its own here.
 */
#include "simboard_c.h"

#include "board.h"
#include "dht_models.h"

namespace {

bool valid(int type, int pin) {
  return (type == simboard::DHT11 || type == simboard::DHT22) && pin >= 0 &&
         pin < simboard::PIN_COUNT;
}

}  // namespace

int simboard_attach(volatile uint32_t **gpio_pointer) { return simboard::attach(gpio_pointer); }

void simboard_reset(void) { simboard::reset(); }

void simboard_set_poll_period_ns(uint64_t ns) { simboard::set_poll_period_ns(ns); }

void simboard_use_real_clock(int enabled) {
  simboard::set_clock_mode(enabled != 0 ? simboard::ClockMode::Real
                                        : simboard::ClockMode::Simulated);
}

// Keeps the low 32 bits, so the value wraps about every 4.29 s; an unsigned 32-bit difference of
// two readings stays right across one wrap.
uint32_t simboard_clock_ns32(void) { return static_cast<uint32_t>(simboard::now_ns()); }

int simboard_attach_dht_bytes(int type, int pin, const uint8_t bytes[5]) {
  if (!valid(type, pin) || bytes == nullptr) {
    return -1;
  }
  const simboard::DhtBytes sent = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
  // A sensor that the board declines to attach gives -1 too, like a bad argument.
  return simboard::attach_sensor(pin, simboard::dht_sensor(type, sent)) ? 0 : -1;
}

int simboard_attach_dht_values(int type, int pin, float humidity, float temperature) {
  // Checked before encoding, since encode_values already depends on the type; the call below
  // checks again.
  if (!valid(type, pin)) {
    return -1;
  }
  const simboard::DhtBytes sent = simboard::encode_values(type, humidity, temperature);
  return simboard_attach_dht_bytes(type, pin, sent.data());
}

void simboard_get_counters(struct simboard_counters *out) {
  if (out == nullptr) {
    return;
  }
  const simboard::Counters counters = simboard::counters();
  out->polls = counters.polls;
  out->non_fifo_polls = counters.nonFifoPolls;
  out->overlaps = counters.overlaps;
  out->reads_started = counters.readsStarted;
}
