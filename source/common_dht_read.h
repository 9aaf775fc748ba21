/*
 * Declarations shared by the parts of the DHT sensor library: the status and
 * sensor type codes of a read, and the timing and scheduling helpers.
 *
 * Native callers include this header (through pi_dht_read.h) for the codes.
 * It is plain C so that C and C++ callers alike can use it.
 */
#ifndef COMMON_DHT_READ_H
#define COMMON_DHT_READ_H

#include <stdint.h>

/* Everything the library exports is marked; the rest stays hidden. */
#if defined(__GNUC__)
#define DHT_EXPORT __attribute__((visibility("default")))
#else
#define DHT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of a DHT read, returned by pi_dht_read. The words that messages
 * give for each (dht-read's, ReadStatus.java's, the README's table) have one
 * home, Raspberry_Pi/dht_status_words.h, which every status must have a row
 * of. */
enum {
  DHT_READ_OK = 0,            /* values decoded */
  DHT_READ_TIMEOUT = -1,      /* the sensor did not answer, or a phase of its
                                 answer lasted the poll limit (DHT_COUNT_LIMIT) */
  DHT_READ_CHECKSUM = -2,     /* checksum mismatch or disturbed transmission: the
                                 checksum byte did not match, the answer's timing
                                 was not that of a transmission, or its values are
                                 impossible for the sensor */
  DHT_READ_BAD_ARGUMENT = -3, /* refused: a null output, a pin outside 0 to
                                 DHT_PIN_MAX, or a type other than 11 and 22 */
  DHT_READ_NO_GPIO = -4,      /* the GPIO registers could not be mapped */
  DHT_READ_BUSY = -5          /* another reader held the board: its lock (an
                                 flock of the GPIO device) was not free within
                                 DHT_BOARD_LOCK_WAIT_MS, or could not be taken */
};

/* How long a read waits for the board lock that another reader holds: a read
 * holds it for about 520 ms, so a few readers queued behind each other all
 * get their turn. The lock is an exclusive flock(2) on the board's GPIO
 * device node, /dev/gpiomem (on a Pi 5 /dev/gpiomem0; /dev/mem on a system
 * without /dev/gpiomem), whichever device maps the block: another program
 * that drives the block takes the same lock by locking that node. */
enum { DHT_BOARD_LOCK_WAIT_MS = 3000 };

/* Sensor type codes. The AM2302 speaks the DHT22 format: pi_dht_read takes
 * only 11 and 22, and a caller that takes 2302 reads it as dht_read_type
 * says (the Java bridge, dht-read). */
enum { DHT_TYPE_DHT11 = 11, DHT_TYPE_DHT22 = 22, DHT_TYPE_AM2302 = 2302 };

/* The shortest time a sensor needs between the end of one read and the start
 * of the next (the datasheets' sampling period): read more often, it answers
 * with stale data or not at all. */
enum { DHT11_MINIMUM_INTERVAL_MS = 1000, DHT22_MINIMUM_INTERVAL_MS = 2000 };

/* The type to give pi_dht_read for a sensor type code: 22 for the AM2302,
 * any other code as it is (for pi_dht_read to accept or refuse). */
static inline int dht_read_type(int type) {
  return type == DHT_TYPE_AM2302 ? DHT_TYPE_DHT22 : type;
}

/* Spins until the monotonic clock has advanced by millis milliseconds. */
DHT_EXPORT void busy_wait_milliseconds(uint32_t millis);

/* Sleeps until millis milliseconds from now on the monotonic clock; a signal
 * does not end the wait, nor make it longer. */
DHT_EXPORT void sleep_milliseconds(uint32_t millis);

/* Moves the calling thread to SCHED_FIFO at its highest priority (silently
 * stays put without the right to). */
DHT_EXPORT void set_max_priority(void);

/* Moves the calling thread to SCHED_OTHER with priority 0. */
DHT_EXPORT void set_default_priority(void);

#ifdef __cplusplus
}
#endif

#endif /* COMMON_DHT_READ_H */
