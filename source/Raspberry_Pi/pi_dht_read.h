/*
 * One complete measurement of a DHT11, DHT22 or AM2302 sensor on a GPIO pin
 * of a Raspberry Pi, through the mapped GPIO registers: the BCM GPIO block of
 * a Pi 1 to 4 (pi_mmio.h), or the RP1's GPIO window of a Pi 5 (pi_mmio_rp1.h).
 */
#ifndef PI_DHT_READ_H
#define PI_DHT_READ_H

#include "common_dht_read.h"
#include "dht_counts.h"

#include <stdint.h>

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
 * An interrupt that stops the calling thread during the answer, or a spike
 * of noise on the line, mostly costs no reading: the capture reads a clock at
 * each edge, and where the counts and the times disagree the times decide.
 *
 * The map: a block the caller put into pi_mmio_gpio is read as the BCM block,
 * whatever the board; then one in pi_mmio_rp1 as the RP1 window; else the
 * board's own, mapped at the first read (pi_mmio_init, or on a Pi 5
 * pi_mmio_rp1_init). On a Pi 5 the line is left with the control and pad
 * words it had before the read and the RIO's output enable off.
 *
 * Takes a little over half a second. The calling thread runs at SCHED_FIFO
 * during the read and is left at SCHED_OTHER priority 0 afterwards, whatever
 * it had before.
 *
 * Reads of the board's own block (the one the library mapped) take the board
 * lock, an exclusive flock(2) on the GPIO device node (common_dht_read.h),
 * from the first register write to the line's release, so that one reader
 * at a time works the block (the function select words are
 * read-modify-written, and ten pins share each): a read waits up to
 * DHT_BOARD_LOCK_WAIT_MS for another reader, in this process or any other,
 * and then returns DHT_READ_BUSY without touching a register; so does a read
 * that cannot open or lock the node. No read goes on unlocked. Only a user
 * who may open the node, and so could work the registers anyway, can hold
 * the lock. It cannot cover what does not take it: the kernel's own GPIO
 * driver and its users (libgpiod, the sysfs interface, device-tree
 * overlays), other programs that map the block, and a block the caller put
 * into pi_mmio_gpio or pi_mmio_rp1 (read without the lock: the caller
 * answers for it).
 *
 * Signals: a read drives its line and changes the calling thread's
 * scheduling until it ends. A caller's signal handler must not end the
 * process or leave the read (exit, _exit, longjmp, a default action that
 * terminates) while a read is under way: the line would stay driven (on a
 * Pi 1 to 4 the pin stays an output, on a Pi 5 the line stays the RIO's).
 * Block the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
 * for the length of the read, or have their handlers only set a flag, and
 * act on them once pi_dht_read has returned. A handler must not call
 * pi_dht_read or the pin operations either. The board lock goes with the
 * process however it ends.
 */
DHT_EXPORT int pi_dht_read(int type, int pin, float *humidity, float *temperature);

/*
 * The clock that times the answer on a register block that the caller put
 * in place (pi_mmio_gpio or pi_mmio_rp1 set by the caller): nanoseconds,
 * wrapping at 32 bits. Null, as it starts: clock_gettime(CLOCK_MONOTONIC).
 * A line that moves on a clock of its own (a simulated board, whose every
 * poll stands for a fixed time however long it really takes) gives that
 * clock here, so that the edge times agree with the polls that the read
 * counts between them. Never used for the board's own block. Set it before
 * the reads, not during one.
 */
typedef uint32_t (*pi_dht_clock_function)(void);
DHT_EXPORT extern pi_dht_clock_function pi_dht_block_clock;

#ifdef __cplusplus
}
#endif

#endif /* PI_DHT_READ_H */
