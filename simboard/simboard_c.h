/*
 * The simulated board for C callers: the JVM test shim and `dht-read
 * --simulate`. A thin layer over board.h and dht_models.h.
 */
#ifndef SIMBOARD_C_H
#define SIMBOARD_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct simboard_counters {
  uint64_t polls;          /* loads of the level register */
  uint64_t non_fifo_polls; /* polls while the thread was not at SCHED_FIFO priority 99 */
  uint64_t overlaps;       /* accesses while another thread's read was running */
  uint64_t reads_started;  /* writes that made a pin an output */
};

/* Maps the simulated block (once) and stores its address into *gpio_pointer
 * (the library's pi_mmio_gpio, however the caller found it), so that
 * pi_mmio_init succeeds at once. 0, or -1 if the block cannot be mapped. */
int simboard_attach(volatile uint32_t **gpio_pointer);

/* Registers, sensors, counters and log back to power-on; simulated clock
 * mode; default poll period. Stays attached. */
void simboard_reset(void);

/* Simulated time each poll of the level register takes. */
void simboard_set_poll_period_ns(uint64_t ns);

/* Non-zero: each register write brings the simulated clock up to the real
 * monotonic clock (for processes that keep the C library's clocks). */
void simboard_use_real_clock(int enabled);

/* The board's clock in nanoseconds, its low 32 bits: the time its lines move
 * on, a poll period a poll. In real clock mode the clock for a process to
 * give the read as the clock of the board's block (pi_dht_block_clock), so
 * that the edge times agree with the polls, however long a poll really takes. */
uint32_t simboard_clock_ns32(void);

/* A DHT11 (type 11) or DHT22 (type 22) with datasheet timing on `pin`
 * (0..31) that sends these five bytes as they are (a wrong checksum too).
 * 0, or -1 for a bad type or pin. */
int simboard_attach_dht_bytes(int type, int pin, const uint8_t bytes[5]);

/* The same, sending the encoding of these values with a correct checksum. */
int simboard_attach_dht_values(int type, int pin, float humidity, float temperature);

void simboard_get_counters(struct simboard_counters *out);

#ifdef __cplusplus
}
#endif

#endif /* SIMBOARD_C_H */
