/*
 * The captured poll counts of one answer: how many there are, the limit no
 * count reaches, and which count is which phase. The read fills them, the
 * decoding (dht_frame.h, dht_plausibility.h) reads them. Plain C.
 *
 *   [0]          the sensor's response, low    (80 us)
 *   [1]          the sensor's response, high   (80 us)
 *   [2 + 2 * b]  data bit b, its low           (50 us)
 *   [3 + 2 * b]  data bit b, its high          (26-28 us a 0, 70 us a 1)
 *
 * for bits b = 0 to 39, sent most significant first: bit 0 is the top bit of
 * byte 0, bit 39 the lowest bit of byte 4 (the checksum). Counts are polls,
 * uint32_t throughout; none reaches DHT_COUNT_LIMIT.
 */
#ifndef DHT_COUNTS_H
#define DHT_COUNTS_H

enum {
  DHT_COUNT_LIMIT = 32000,   /* polls after which any wait or phase is a timeout */
  DHT_PULSE_PAIR_COUNT = 41, /* low/high pairs: the response, then 40 data bits */
  DHT_DATA_BITS = DHT_PULSE_PAIR_COUNT - 1,
  DHT_PULSE_COUNT = DHT_PULSE_PAIR_COUNT * 2,
  DHT_RESPONSE_LOW = 0,
  DHT_RESPONSE_HIGH = 1
};

/* The counts of data bit b's low and high phase. */
static inline int dht_bit_low(int bit) { return 2 + 2 * bit; }
static inline int dht_bit_high(int bit) { return 3 + 2 * bit; }

#endif /* DHT_COUNTS_H */
