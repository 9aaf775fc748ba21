// The DHT read: start signal, poll-counted capture of the answer, bit
// decision against a threshold taken from the same answer, checks of the
// frame, the checksum and the values, and conversion into humidity and
// temperature (dht_frame.h).

#include "pi_dht_read.h"

#include "dht_frame.h"
#include "pi_mmio.h"

namespace {

constexpr int PULSE_COUNT = DHT_PULSE_PAIR_COUNT * 2;
constexpr int SETTLE_ITERATIONS = 50;
constexpr int MAX_PIN = 31;

// Counts polls of the pin while it reads `high`, up to DHT_COUNT_LIMIT (a
// timeout). The poll that sees the other level ends the phase uncounted.
// Each iteration is one volatile load, a test, an increment and a compare:
// the count is the only measure of time, so nothing else goes in here.
inline __attribute__((always_inline)) uint32_t count_polls_while(const int pin, const bool high) {
  uint32_t polls = 0;
  while ((pi_mmio_input(pin) != 0) == high) {
    if (++polls >= DHT_COUNT_LIMIT) {
      break;
    }
  }
  return polls;
}

}  // namespace

int pi_dht_read(int type, int pin, float *humidity, float *temperature) {
  if (humidity == nullptr || temperature == nullptr) {
    return DHT_READ_BAD_ARGUMENT;
  }
  *temperature = 0.0f;
  *humidity = 0.0f;
  // The pin operations address registers by pin number without a range
  // test, and only bank 0 is covered: anything outside 0..31 would reach
  // words outside the block. An unknown type would read and then decode
  // nothing, which must not pass for success.
  if (pin < 0 || pin > MAX_PIN) {
    return DHT_READ_BAD_ARGUMENT;
  }
  if (type != DHT_TYPE_DHT11 && type != DHT_TYPE_DHT22) {
    return DHT_READ_BAD_ARGUMENT;
  }
  if (pi_mmio_init() < 0) {
    return DHT_READ_NO_GPIO;
  }

  int pulseCounts[PULSE_COUNT] = {};

  pi_mmio_set_output(pin);
  // From here to the end of the capture no ordinary thread may preempt us.
  set_max_priority();
  pi_mmio_set_high(pin);
  sleep_milliseconds(500);
  // Start signal: long enough for a DHT11 (at least 18 ms), spun rather than
  // slept so that the thread is not descheduled before it lets go.
  pi_mmio_set_low(pin);
  busy_wait_milliseconds(20);
  pi_mmio_set_input(pin);
  // Give the pull-up a moment to bring the released line back up.
  for (volatile int settle = 0; settle < SETTLE_ITERATIONS; settle = settle + 1) {
  }

  const uint32_t count = count_polls_while(pin, true);
  if (count >= DHT_COUNT_LIMIT) {
    set_default_priority();
    return DHT_READ_TIMEOUT;
  }
  for (int i = 0; i < PULSE_COUNT; i += 2) {
    const uint32_t low = count_polls_while(pin, false);
    if (low >= DHT_COUNT_LIMIT) {
      set_default_priority();
      return DHT_READ_TIMEOUT;
    }
    const uint32_t high = count_polls_while(pin, true);
    if (high >= DHT_COUNT_LIMIT) {
      set_default_priority();
      return DHT_READ_TIMEOUT;
    }
    pulseCounts[i] = static_cast<int>(low);
    pulseCounts[i + 1] = static_cast<int>(high);
  }
  set_default_priority();

  // A disturbed transmission can pass the checksum: the frame and the values
  // are checked too, and either failure reads as a disturbed one.
  return dht_decode_frame(type, pulseCounts, humidity, temperature);
}
