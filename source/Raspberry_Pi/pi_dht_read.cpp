// The DHT read: start signal, poll-counted capture of the answer with the
// edge clock read between phases, bit decision against a threshold taken
// from the same answer (by the counts, or where the thread was stopped by
// the edge times), checks of the frame, the checksum and the values, and
// conversion into humidity and temperature (dht_decode.h).

#include "pi_dht_read.h"

#include "dht_capture.h"
#include "dht_decode.h"
#include "dht_edge_clock.h"
#include "pi_board_lock.h"
#include "pi_dht_capture_copy.h"
#include "pi_maps.h"
#include "pi_mmio.h"
#include "pi_mmio_rp1.h"

// None until a caller whose block moves on its own clock gives that clock.
pi_dht_clock_function pi_dht_block_clock = nullptr;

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

// Counts polls of the pin while it reads `high`, up to `limit` (a timeout,
// or past the answer the idle line). The poll that sees the other level ends
// the phase uncounted. Each iteration is one volatile load, a test, an
// increment and a compare: the count is the finest measure of time there is,
// so nothing else goes in here (the clock is read between phases).
template <class Line>
inline __attribute__((always_inline)) uint32_t count_polls_while(const Line line, const bool high,
                                                                 const uint32_t limit) {
  uint32_t polls = 0;
  while ((line.level() != 0) == high) {
    if (++polls >= limit) {
      break;
    }
  }
  return polls;
}

// From making the pin an output to the end of the capture: the start
// signal, then the poll counts and edge times of the sensor's answer into
// `capture`, until the line idles. The number of phases that ended with an
// edge, or DHT_READ_TIMEOUT; either way the thread is back at normal
// scheduling and the line is let go.
template <class Line>
inline __attribute__((always_inline)) int signal_and_capture(const Line line,
                                                             const DhtEdgeClock clock,
                                                             DhtCapture &capture) {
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

  capture.edges[0] = clock.read();
  capture.waitPolls = count_polls_while(line, true, DHT_COUNT_LIMIT);
  capture.edges[1] = clock.read();
  if (capture.waitPolls >= DHT_COUNT_LIMIT) {
    set_default_priority();
    return DHT_READ_TIMEOUT;
  }
  // The phases in the order they come, a low and a high at a time: the
  // response, the 40 bits (the layout in dht_counts.h), the low that
  // ends the answer, and spare ones. A low that lasts the poll limit is a
  // line held low; a high past the idle limit (the response's high aside)
  // is the line idle after the answer, and ends the capture.
  uint32_t highLimit = DHT_COUNT_LIMIT;
  int phase = 0;
  for (; phase < DHT_CAPTURE_PHASES; phase += 2) {
    const uint32_t low = count_polls_while(line, false, DHT_COUNT_LIMIT);
    capture.edges[phase + 2] = clock.read();
    if (low >= DHT_COUNT_LIMIT) {
      set_default_priority();
      capture.phases = phase;  // where the limit was reached, for a caller that asks
      return DHT_READ_TIMEOUT;
    }
    capture.counts[phase] = low;
    const uint32_t high = count_polls_while(line, true, highLimit);
    capture.edges[phase + 3] = clock.read();
    if (high >= highLimit) {
      ++phase;
      break;
    }
    capture.counts[phase + 1] = high;
    if (phase == DHT_RESPONSE_LOW) {
      highLimit = dht_idle_limit(low, high);
    }
  }
  set_default_priority();
  return phase;
}

// The read on an RP1 line, out of line (the BCM read stays as it is inside
// pi_dht_read). The line's control and pad words are put back afterwards:
// it keeps the function, overrides, pulls and drive it had, with the RIO's
// output enable left off, so a line that was the RIO's is an input.
__attribute__((noinline, noclone)) int signal_and_capture_rp1(const int pin,
                                                              const DhtEdgeClock clock,
                                                              DhtCapture &capture) {
  const unsigned ctrlWord = pi_mmio_rp1_ctrl_word(pin);
  const unsigned padWord = pi_mmio_rp1_pad_word(pin);
  const uint32_t ctrl = pi_mmio_rp1[ctrlWord];
  const uint32_t pad = pi_mmio_rp1[padWord];
  const int status = signal_and_capture(Rp1Line{pin}, clock, capture);
  pi_mmio_rp1[ctrlWord] = ctrl;
  pi_mmio_rp1[padWord] = pad;
  return status;
}

// The decoding, out of line: pi_dht_read keeps the start signal and the
// capture, whose poll loops are checked in the machine code, and nothing
// that could pass for one.
__attribute__((noinline)) int decode(const int type, const DhtCapture &capture, float *humidity,
                                     float *temperature) {
  return dht_decode_capture(type, capture, humidity, temperature);
}

// The whole read, inlined into both exported calls: into pi_dht_read with a
// null `record`, so that it is the read it always was, and into
// pi_dht_read_captured, which copies the capture out after it.
inline __attribute__((always_inline)) int read_sensor(int type, int pin, float *humidity,
                                                      float *temperature, pi_dht_capture *record) {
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

  // The board's own block is worked by one reader at a time, whichever
  // process or library copy it is in: locked from the first register
  // access to the line's release. A block of the caller's is the caller's,
  // and is timed with clock_gettime (dht_edge_clock.h).
  PiBoardLock lock = {-1};
  const bool rp1 = block == PI_MMIO_BLOCK_RP1;
  const bool ownBlock =
      rp1 ? pi_mmio_rp1 == pi_mmio_rp1_own_window() : pi_mmio_gpio == pi_mmio_own_block();
  if (ownBlock) {
    const PiLockNode node = rp1 ? pi_mmio_rp1_lock_node() : pi_mmio_lock_node();
    const int locked = pi_board_lock_take(&lock, node.device, node.withoutDevice);
    if (locked != PI_BOARD_LOCK_TAKEN) {
      return DHT_READ_BUSY;
    }
  }

  DhtCapture capture = {};
  const DhtEdgeClock clock = {ownBlock, ownBlock ? nullptr : pi_dht_block_clock};
  const int captured = rp1 ? signal_and_capture_rp1(pin, clock, capture)
                           : signal_and_capture(BcmLine{pin}, clock, capture);
  pi_board_lock_release(&lock);
  if (record != nullptr) {
    pi_dht_copy_capture(capture, captured, clock, block, ownBlock, record);
  }
  if (captured < 0) {
    return captured;
  }
  // Past the response the line idled, or the capture is full. A response
  // whose high lasted the poll limit is no answer.
  capture.phases = captured;
  capture.idled = captured < DHT_CAPTURE_PHASES;
  if (captured <= DHT_RESPONSE_HIGH) {
    return DHT_READ_TIMEOUT;
  }

  // A disturbed transmission can pass the checksum: the frame and the values
  // are checked too, and either failure reads as a disturbed one. Where the
  // thread was stopped, the edge times stand in for the counts.
  return decode(type, capture, humidity, temperature);
}

}  // namespace

int pi_dht_read(int type, int pin, float *humidity, float *temperature) {
  return read_sensor(type, pin, humidity, temperature, nullptr);
}

int pi_dht_read_captured(int type, int pin, float *humidity, float *temperature,
                         pi_dht_capture *capture) {
  if (capture != nullptr) {
    *capture = pi_dht_capture{};
  }
  const int status = read_sensor(type, pin, humidity, temperature, capture);
  if (capture != nullptr) {
    capture->status = status;
    capture->type = type;
    capture->pin = pin;
  }
  return status;
}
