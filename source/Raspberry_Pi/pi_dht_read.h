/*
 * One complete measurement of a DHT11, DHT22 or AM2302 sensor on a GPIO pin
 * of a Raspberry Pi, through the mapped GPIO registers: the BCM GPIO block of
 * a Pi 1 to 4 (pi_mmio.h), or the RP1's GPIO window of a Pi 5 (pi_mmio_rp1.h).
 */
#ifndef PI_DHT_READ_H
#define PI_DHT_READ_H

#include "common_dht_read.h"
#include "dht_counts.h"

/* The highest pin a read takes: bank 0 of the BCM GPIO block (a Pi 5's RP1
 * ends at PI_RP1_LINE_COUNT - 1, 27). */
enum { DHT_PIN_MAX = 31 };

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads the sensor of `type` (DHT_TYPE_DHT11 or DHT_TYPE_DHT22) on GPIO
 * `pin` (Broadcom numbering, 0 to DHT_PIN_MAX; on a Pi 5, 0 to 27) into *humidity
 * (%RH) and *temperature (degrees Celsius). Returns a DHT_READ_* status; on
 * any failure the outputs are 0 (or untouched when one of them is null).
 * DHT_READ_CHECKSUM means a checksum mismatch or disturbed transmission:
 * besides the checksum, the answer's phases must look like a transmission
 * and the values must lie in the sensor's range, so that a disturbed answer
 * is never taken for a good one. Like a timeout, it is worth another attempt.
 *
 * The map: a block the caller put into pi_mmio_gpio is read as the BCM block,
 * whatever the board; then one in pi_mmio_rp1 as the RP1 window; else the
 * board's own, mapped at the first read (pi_mmio_init, or on a Pi 5
 * pi_mmio_rp1_init). On a Pi 5 the line is left with the control and pad
 * words it had before the read and the RIO's output enable off.
 *
 * Takes a little over half a second. The calling thread runs at SCHED_FIFO
 * during the read and is left at SCHED_OTHER priority 0 afterwards, whatever
 * it had before. Reads must not overlap, on any pin: callers serialise them.
 */
DHT_EXPORT int pi_dht_read(int type, int pin, float *humidity, float *temperature);

#ifdef __cplusplus
}
#endif

#endif /* PI_DHT_READ_H */
