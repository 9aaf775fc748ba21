/*
 * A read that also hands its caller what it captured: the poll count of
 * every phase of the sensor's answer, the edge clock's reading at every
 * edge, the clock they were read on and the block the read went through.
 * For diagnostics (why did a read fail: no answer, a stalled thread, noise)
 * and for keeping a failed answer as a test case. pi_dht_read itself keeps
 * nothing and costs nothing of this.
 */
#ifndef PI_DHT_CAPTURE_H
#define PI_DHT_CAPTURE_H

#include <stdint.h>

#include "common_dht_read.h"
#include "dht_counts.h"

/* Phases a capture holds: the response, the 40 bits, the low that ends the
 * answer, and room for two spikes of noise before the line idles. */
enum { DHT_CAPTURE_MAX_PHASES = 88 };

/* The clock of the edge times. */
enum {
  DHT_CAPTURE_CLOCK_NONE = 0,      /* nothing was captured */
  DHT_CAPTURE_CLOCK_MONOTONIC = 1, /* clock_gettime(CLOCK_MONOTONIC) in nanoseconds, the low
                                      32 bits (a 32-bit system, a block of the caller's) */
  DHT_CAPTURE_CLOCK_COUNTER = 2,   /* the ARM generic timer's counter, CNTVCT_EL0 (AArch64) */
  DHT_CAPTURE_CLOCK_CALLER = 3     /* the caller's clock for its block (pi_dht_block_clock),
                                      in nanoseconds */
};

/* How the capture ended. */
enum {
  DHT_CAPTURE_NOT_MADE = 0, /* refused before the line was touched: a bad argument, no
                               GPIO, a busy board (only `status` says more) */
  DHT_CAPTURE_IDLED = 1,    /* the line stayed high past the answer's idle limit */
  DHT_CAPTURE_FULL = 2,     /* every phase of `counts` was used */
  DHT_CAPTURE_AT_LIMIT = 3  /* a phase lasted DHT_COUNT_LIMIT polls: the wait for the
                               first low (wait_polls) when `phases` is 0 and wait_polls
                               reached it, else the low counts[phases] */
};

struct pi_dht_capture {
  int status; /* what the read returned, a DHT_READ_* status */
  int type;   /* the type and pin read */
  int pin;
  int block;           /* PI_MMIO_BLOCK_BCM or PI_MMIO_BLOCK_RP1 (pi_mmio_codes.h); 0 */
  int own_block;       /* 1: the board's own block, mapped by the library; 0: a caller's */
  int clock;           /* DHT_CAPTURE_CLOCK_* */
  uint32_t clock_hz;   /* ticks of `edges` per second */
  int ended;           /* DHT_CAPTURE_* */
  int phases;          /* phases that ended with an edge: counts[0] to counts[phases - 1] */
  uint32_t wait_polls; /* polls of the wait from the release to the first low */
  uint32_t idle_polls; /* DHT_CAPTURE_IDLED: polls of the high that outlasted the idle limit
                          (the limit itself), which ended at edges[phases + 2]; else 0 */
  /* Polls of each phase in the order they came (the layout of dht_counts.h:
   * [0] and [1] the response, then a low and a high per bit), then the low
   * that ends the answer and any spare phases. */
  uint32_t counts[DHT_CAPTURE_MAX_PHASES];
  /* The edge clock in `clock_hz` ticks, wrapping at 32 bits: [0] as the wait
   * for the first low began, [1] at the first low, [k + 2] at the end of
   * phase k (read once between two phases, after the poll that saw the
   * edge). Only differences of readings mean anything. */
  uint32_t edges[DHT_CAPTURE_MAX_PHASES + 2];
};

#ifdef __cplusplus
extern "C" {
#endif

/*
 * pi_dht_read, with what it captured in *capture (when `capture` is not
 * null): the same read, the same status, the same values. The copy is made
 * after the capture, outside its timing. For a read refused before the line
 * was touched, `ended` is DHT_CAPTURE_NOT_MADE and only status, type and
 * pin are set.
 */
DHT_EXPORT int pi_dht_read_captured(int type, int pin, float *humidity, float *temperature,
                                    struct pi_dht_capture *capture);

#ifdef __cplusplus
}
#endif

#endif /* PI_DHT_CAPTURE_H */
