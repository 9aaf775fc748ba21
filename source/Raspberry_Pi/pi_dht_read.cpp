// The DHT read: start signal, poll-counted capture of the answer, bit
// decision against a threshold taken from the same answer, checks of the
// frame, the checksum and the values, and conversion into humidity and
// temperature (dht_frame.h).

#include "pi_dht_read.h"

#include "dht_frame.h"
#include "pi_maps.h"
#include "pi_mmio.h"
#include "pi_mmio_rp1.h"

namespace {

// The read's timing.
//
// Before the start signal the line is held high for half a second, a
// sleeping wait: the bus idles at its pull-up level, as the datasheets draw
// it ahead of a start signal, and a sensor still busy with an earlier answer
// (5 ms at most) has long finished.
constexpr uint32_t DHT_IDLE_HIGH_MS = 500;
// The start signal, the line held low: a DHT11 needs at least 18 ms, the
// DHT22 and AM2302 at least 1 ms. Spun rather than slept, so that the thread
// is not descheduled before it lets go.
constexpr uint32_t DHT_START_SIGNAL_MS = 20;
// After the release, a short spin (50 increments of a volatile counter, a
// microsecond or so) in which the pull-up brings the line back up, so that
// the wait for the sensor's first low does not begin on the tail of the
// start signal.
constexpr int DHT_SETTLE_ITERATIONS = 50;

// The pin backends: how the read works its line on each kind of GPIO
// block. The read's sequence and its poll loop are written once, below;
// a backend gives the words and the operations, nothing else.

// Pi 1 to 4: the BCM GPIO block (pi_mmio_gpio).
struct BcmLine {
  int pin;
  void make_output() const { pi_mmio_set_output(pin); }
  void drive_high() const { pi_mmio_set_high(pin); }
  void drive_low() const { pi_mmio_set_low(pin); }
  void release() const { pi_mmio_set_input(pin); }
  uint32_t level() const { return pi_mmio_input(pin); }
};

// Pi 5 family: the RP1's window (pi_mmio_rp1). Its writes are posted across
// PCIe: the processor goes on before they reach the chip. Each edge of the
// start signal is read back before the time that follows it is counted, so
// the 20 ms busy wait (which touches no register that would hold it back)
// starts when the line is really low, and the settle spin and the polls
// when it is really let go.
struct Rp1Line {
  int pin;
  void make_output() const { pi_mmio_rp1_set_output(pin); }
  void drive_high() const { pi_mmio_rp1_set_high(pin); }
  void drive_low() const {
    pi_mmio_rp1_set_low(pin);
    pi_mmio_rp1_wait_for_writes();
  }
  void release() const {
    pi_mmio_rp1_set_input(pin);
    pi_mmio_rp1_wait_for_writes();
  }
  uint32_t level() const { return pi_mmio_rp1_input(pin); }
};

// Counts polls of the pin while it reads `high`, up to DHT_COUNT_LIMIT (a
// timeout). The poll that sees the other level ends the phase uncounted.
// Each iteration is one volatile load, a test, an increment and a compare:
// the count is the only measure of time, so nothing else goes in here.
template <class Line>
inline __attribute__((always_inline)) uint32_t count_polls_while(const Line line, const bool high) {
  uint32_t polls = 0;
  while ((line.level() != 0) == high) {
    if (++polls >= DHT_COUNT_LIMIT) {
      break;
    }
  }
  return polls;
}

// From making the pin an output to the end of the capture: the start
// signal, then the poll counts of the sensor's answer into pulseCounts.
// DHT_READ_OK or DHT_READ_TIMEOUT; either way the thread is back at normal
// scheduling and the line is let go.
template <class Line>
inline __attribute__((always_inline)) int signal_and_capture(
    const Line line, uint32_t pulseCounts[DHT_PULSE_COUNT]) {
  line.make_output();
  // From here to the end of the capture no ordinary thread may preempt us.
  set_max_priority();
  line.drive_high();
  sleep_milliseconds(DHT_IDLE_HIGH_MS);
  line.drive_low();
  busy_wait_milliseconds(DHT_START_SIGNAL_MS);
  line.release();
  for (volatile int settle = 0; settle < DHT_SETTLE_ITERATIONS; settle = settle + 1) {
  }

  const uint32_t count = count_polls_while(line, true);
  if (count >= DHT_COUNT_LIMIT) {
    set_default_priority();
    return DHT_READ_TIMEOUT;
  }
  // The phases in the order they come, each a low and a high: the response,
  // then the 40 bits (the layout in dht_counts.h).
  for (int phase = 0; phase < DHT_PULSE_COUNT; phase += 2) {
    const uint32_t low = count_polls_while(line, false);
    if (low >= DHT_COUNT_LIMIT) {
      set_default_priority();
      return DHT_READ_TIMEOUT;
    }
    const uint32_t high = count_polls_while(line, true);
    if (high >= DHT_COUNT_LIMIT) {
      set_default_priority();
      return DHT_READ_TIMEOUT;
    }
    pulseCounts[phase] = low;
    pulseCounts[phase + 1] = high;
  }
  set_default_priority();
  return DHT_READ_OK;
}

// The read on an RP1 line, out of line (the BCM read stays as it is inside
// pi_dht_read). The line's control and pad words are put back afterwards:
// it keeps the function, overrides, pulls and drive it had, with the RIO's
// output enable left off, so a line that was the RIO's is an input.
__attribute__((noinline)) int signal_and_capture_rp1(const int pin,
                                                     uint32_t pulseCounts[DHT_PULSE_COUNT]) {
  const unsigned ctrlWord = pi_mmio_rp1_ctrl_word(pin);
  const unsigned padWord = pi_mmio_rp1_pad_word(pin);
  const uint32_t ctrl = pi_mmio_rp1[ctrlWord];
  const uint32_t pad = pi_mmio_rp1[padWord];
  const int status = signal_and_capture(Rp1Line{pin}, pulseCounts);
  pi_mmio_rp1[ctrlWord] = ctrl;
  pi_mmio_rp1[padWord] = pad;
  return status;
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
  if (pin < 0 || pin > DHT_PIN_MAX) {
    return DHT_READ_BAD_ARGUMENT;
  }
  if (type != DHT_TYPE_DHT11 && type != DHT_TYPE_DHT22) {
    return DHT_READ_BAD_ARGUMENT;
  }
  const int block = pi_gpio_map();
  if (block == PI_MMIO_BLOCK_NONE) {
    return DHT_READ_NO_GPIO;
  }
  // The RP1's bank 0 ends at GPIO 27: refused before any register is touched.
  if (block == PI_MMIO_BLOCK_RP1 && pin >= PI_RP1_LINE_COUNT) {
    return DHT_READ_BAD_ARGUMENT;
  }

  uint32_t pulseCounts[DHT_PULSE_COUNT] = {};

  const int captured = block == PI_MMIO_BLOCK_RP1 ? signal_and_capture_rp1(pin, pulseCounts)
                                                  : signal_and_capture(BcmLine{pin}, pulseCounts);
  if (captured != DHT_READ_OK) {
    return captured;
  }

  // A disturbed transmission can pass the checksum: the frame and the values
  // are checked too, and either failure reads as a disturbed one.
  return dht_decode_frame(type, pulseCounts, humidity, temperature);
}
