// Whether a captured answer can be a real sensor's transmission, and whether
// decoded bytes are values the sensor can send. A disturbed transmission
// (noise on the line, a stall of the reading thread, a capture that began
// late) can still pass the 8-bit checksum: an extra edge shifts the frame by
// one bit, and one stretched low lifts the threshold above every high so that
// the all-zero frame comes out. These checks refuse such frames before they
// are decoded, and such values after.
//
// Pure functions over the poll counts and the bytes, inline (the library
// exports nothing but its C interface, and this code goes into the read):
// no heap, no division by a variable (no runtime helper on the ARM1176),
// nothing but integer arithmetic.
//
// Every bound compares counts with counts, like the bit decision, so none of
// them depends on the poll rate (the bounds and their reasons:
// dht_bounds.h). The reference is the median of the 40 data low phases: one
// disturbed low moves a mean but not the median.
#ifndef DHT_PLAUSIBILITY_H
#define DHT_PLAUSIBILITY_H

#include <stdint.h>

#include "common_dht_read.h"
#include "dht_bounds.h"
#include "dht_counts.h"
#include "dht_sort.h"

// The sensors' ranges. Humidity: 0 to 100 %RH for both (DHT22 format: in
// tenths). Temperature: DHT22 / AM2302 -40 to 80 C, DHT11 0 to 50 C; each
// with a margin (5 C for the DHT22 family, 10 C for the DHT11, whose newer
// parts measure up to 60 C), so that a sensor at the edge of its range is
// still read.
constexpr uint32_t DHT22_HUMIDITY_MAX_TENTHS = 1000;
constexpr uint32_t DHT22_TEMPERATURE_MAX_TENTHS = 850;
constexpr uint32_t DHT22_BELOW_ZERO_MAX_TENTHS = 450;  // -45.0 C, the sign in bit 7 of byte 2
constexpr uint32_t DHT11_HUMIDITY_MAX = 100;
constexpr uint32_t DHT11_TEMPERATURE_MAX = 60;

// count is no less than `ratio` of reference, give or take the slack.
inline __attribute__((always_inline)) bool dht_at_least(uint32_t count, DhtRatio ratio,
                                                        uint32_t reference) {
  return (count + DHT_QUANTISATION_SLACK_POLLS) * ratio.denominator >= reference * ratio.numerator;
}

// count is no more than `ratio` of reference, give or take the slack.
inline __attribute__((always_inline)) bool dht_at_most(uint32_t count, DhtRatio ratio,
                                                       uint32_t reference) {
  return count * ratio.denominator <=
         reference * ratio.numerator + DHT_QUANTISATION_SLACK_POLLS * ratio.denominator;
}

// The median of the 40 data low phases (the 20th shortest), from a sorted
// copy on the stack.
inline __attribute__((always_inline)) uint32_t dht_median_data_low(const uint32_t *pulseCounts) {
  uint32_t lows[DHT_DATA_BITS];
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    lows[bit] = pulseCounts[dht_bit_low(bit)];
  }
  dht_sort(lows, DHT_DATA_BITS);
  return lows[DHT_DATA_BITS / 2 - 1];
}

// Whether the 41 captured pairs look like a sensor's transmission: a response
// pair, 40 data lows in a band around their median, and 40 highs that are
// each clearly a 0 (short, below the threshold's gap) or a 1 (at least the
// threshold, not overlong). `threshold` is the mean data low that decides
// the bits.
inline __attribute__((always_inline)) bool dht_frame_plausible(const uint32_t *pulseCounts,
                                                               uint32_t threshold) {
  const uint32_t medianLow = dht_median_data_low(pulseCounts);
  if (!dht_at_least(pulseCounts[DHT_RESPONSE_LOW], DHT_RESPONSE_LOW_MIN, medianLow) ||
      !dht_at_least(pulseCounts[DHT_RESPONSE_HIGH], DHT_RESPONSE_HIGH_MIN, medianLow)) {
    return false;
  }
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const uint32_t low = pulseCounts[dht_bit_low(bit)];
    const uint32_t high = pulseCounts[dht_bit_high(bit)];
    if (!dht_at_least(low, DHT_DATA_LOW_MIN, medianLow) ||
        !dht_at_most(low, DHT_DATA_LOW_MAX, medianLow) ||
        !dht_at_least(high, DHT_DATA_HIGH_MIN, medianLow) ||
        !dht_at_most(high, DHT_DATA_HIGH_MAX, medianLow)) {
      return false;
    }
    if (high < threshold && !dht_at_most(high, DHT_ZERO_HIGH_MAX, threshold)) {
      return false;
    }
  }
  return true;
}

// Whether five received bytes (checksum already good) are values the sensor
// of `type` can send. The all-zero frame is refused for both types: it is
// what a frame whose every high was taken for a 0 decodes to, and neither
// sensor reports 0 %RH at 0 C (0.0 %RH is below the range a DHT22 really
// measures, and below the DHT11's 20 %RH).
inline __attribute__((always_inline)) bool dht_values_possible(int type, const uint8_t *data) {
  if ((data[0] | data[1] | data[2] | data[3] | data[4]) == 0) {
    return false;
  }
  if (type == DHT_TYPE_DHT11) {
    return data[0] <= DHT11_HUMIDITY_MAX && data[2] <= DHT11_TEMPERATURE_MAX;
  }
  const uint32_t humidityTenths = static_cast<uint32_t>(data[0]) * 256 + data[1];
  const uint32_t temperatureTenths = static_cast<uint32_t>(data[2] & 0x7F) * 256 + data[3];
  const bool belowZero = (data[2] & 0x80) != 0;
  return humidityTenths <= DHT22_HUMIDITY_MAX_TENTHS &&
         temperatureTenths <=
             (belowZero ? DHT22_BELOW_ZERO_MAX_TENTHS : DHT22_TEMPERATURE_MAX_TENTHS);
}

#endif
