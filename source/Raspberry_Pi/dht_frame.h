// From the captured poll counts of one answer to a status and two values:
// the plausibility of the frame, the threshold and the 40 bits, the checksum,
// the range of the values, and their conversion. Inline and pure, so that the
// read and the tests run the very same code on counts.
//
// A count measures its phase only while the reading thread runs: a stall
// costs the phase it falls in polls, and a 1-high cut short counts as a 0.
// The decode by counts therefore takes DhtUnstalledCounts, which only the
// capture's times (dht_capture_times.h) hand out, and only where no phase of
// the response, the 40 bits or the low after them had a stall seen in it.
#ifndef DHT_FRAME_H
#define DHT_FRAME_H

#include <stdint.h>

#include "common_dht_read.h"
#include "dht_counts.h"
#include "dht_plausibility.h"

// The bit threshold: the mean of the 40 data low phases (the response left
// out), truncated. The layout of the counts is in dht_counts.h.
inline __attribute__((always_inline)) uint32_t dht_threshold(const uint32_t *pulseCounts) {
  uint32_t sum = 0;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    sum += pulseCounts[dht_bit_low(bit)];
  }
  return sum / DHT_DATA_BITS;
}

// Whether the five bytes' checksum matches.
inline __attribute__((always_inline)) bool dht_checksum_ok(const uint8_t *data) {
  return data[4] == ((data[0] + data[1] + data[2] + data[3]) & 0xFF);
}

// Five received bytes to a status and, for DHT_READ_OK, the two values: the
// checksum, the range of the values, and their conversion.
inline __attribute__((always_inline)) int dht_accept_bytes(int type, const uint8_t *data,
                                                           float *humidity, float *temperature) {
  if (!dht_checksum_ok(data)) {
    return DHT_READ_CHECKSUM;
  }
  if (!dht_values_possible(type, data)) {
    return DHT_READ_CHECKSUM;
  }
  switch (type) {
    case DHT_TYPE_DHT11:
      *humidity = static_cast<float>(data[0]);
      *temperature = static_cast<float>(data[2]);
      break;
    case DHT_TYPE_DHT22:
      *humidity = static_cast<float>(data[0] * 256 + data[1]) / 10.0f;
      *temperature = static_cast<float>((data[2] & 0x7F) * 256 + data[3]) / 10.0f;
      if ((data[2] & 0x80) != 0) {
        *temperature = -*temperature;
      }
      break;
    default:
      break;
  }
  return DHT_READ_OK;
}

struct DhtCaptureTimes;

// The capture's counts, where its times showed no stall: every count is its
// phase's length give or take the clock's and the poll's uncertainty
// (DHT_STALL_TOLERANCE). No one but DhtCaptureTimes can make one.
class DhtUnstalledCounts {
 public:
  const uint32_t *counts() const { return counts_; }

 private:
  friend struct DhtCaptureTimes;
  DhtUnstalledCounts() = default;
  const uint32_t *counts_ = nullptr;
};

// The 40 bits of plausible counts: a high phase at least as long as the
// threshold (the average low phase) is a 1. Bit b is bit 7 - b % 8 of byte
// b / 8: the most significant come first.
inline __attribute__((always_inline)) void dht_bits_by_counts(const uint32_t *pulseCounts,
                                                              uint32_t threshold, uint8_t *data) {
  for (int b = 0; b < 5; ++b) {
    data[b] = 0;
  }
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    if (pulseCounts[dht_bit_high(bit)] >= threshold) {
      data[bit / 8] |= 0x80u >> (bit % 8);
    }
  }
}

// Decodes the 41 captured pairs for a sensor of `type` (11 or 22) into
// *humidity and *temperature, which the caller has set to 0. Returns
// DHT_READ_OK, or DHT_READ_CHECKSUM (outputs untouched) for a checksum
// mismatch or a disturbed transmission: a frame that does not look like a
// transmission, or values the sensor cannot send.
inline __attribute__((always_inline)) int dht_decode_counts(int type,
                                                            const DhtUnstalledCounts &unstalled,
                                                            float *humidity, float *temperature) {
  // Only counts are compared with counts, so the decision does not depend on
  // the processor's speed.
  const uint32_t *pulseCounts = unstalled.counts();
  const uint32_t threshold = dht_threshold(pulseCounts);
  if (!dht_frame_plausible(pulseCounts, threshold)) {
    return DHT_READ_CHECKSUM;
  }
  uint8_t data[5];
  dht_bits_by_counts(pulseCounts, threshold, data);
  return dht_accept_bytes(type, data, humidity, temperature);
}

#endif
