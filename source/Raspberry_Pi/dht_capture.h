// What the capture of one answer keeps: the poll count of every phase, and
// the edge clock's reading at every edge, read once between two phases (never
// inside a poll loop). Counts measure a phase exactly while the thread runs;
// the clock goes on while it is stopped. A phase with far fewer polls than
// its time allows had the thread stopped in it (dht_timed_decode.h).
//
// The capture goes past the 41st pair until the line idles: a spike on the
// line adds two phases, a stall that swallows a whole high removes two, so
// the answer's end is where the line stays high, not a fixed phase.
#ifndef DHT_CAPTURE_H
#define DHT_CAPTURE_H

#include <stdint.h>

#include "dht_plausibility.h"

// Pairs captured past the 41st: room for two spikes (two phases each) and the
// low that ends every transmission, before the line idles high.
constexpr int DHT_SPARE_PAIR_COUNT = 3;
constexpr int DHT_CAPTURE_PHASES = DHT_PULSE_COUNT + 2 * DHT_SPARE_PAIR_COUNT;

// A high that lasts longer than this many times the longer phase of the
// response pair (80 us each; the longest data high is a 70 us 1) is the idle
// line after the answer. A stall costs the response's counts polls, never
// adds any, and a spike splits one of its phases, not both. At least
// DHT_IDLE_MIN_POLLS, so that at slow polling (a few polls a phase) a long
// 1 is never cut.
constexpr uint32_t DHT_IDLE_RESPONSE_MULTIPLE = 4;
constexpr uint32_t DHT_IDLE_MIN_POLLS = 16;

struct DhtCapture {
  // Polls of each phase, in the order they came: [0] and [1] the response,
  // then a low and a high per bit (the layout of dht_plausibility.h), then
  // the low that ends the answer, then any spare phases.
  uint32_t counts[DHT_CAPTURE_PHASES];
  // The edge clock (dht_edge_clock.h), in its own ticks, wrapping: [0] as
  // the wait for the first low began, [1] at the first low, [k + 2] at the
  // end of phase k.
  uint32_t edges[DHT_CAPTURE_PHASES + 2];
  uint32_t waitPolls;  // polls of the wait for the first low
  int phases;          // phases that ended with an edge
  bool idled;          // the capture ended with the line high past the idle limit
};

// The limit of a data high, from the response pair's counts.
inline __attribute__((always_inline)) uint32_t dht_idle_limit(uint32_t responseLow,
                                                              uint32_t responseHigh) {
  const uint32_t longer = responseLow > responseHigh ? responseLow : responseHigh;
  const uint32_t limit = DHT_IDLE_RESPONSE_MULTIPLE * longer;
  if (limit < DHT_IDLE_MIN_POLLS) {
    return DHT_IDLE_MIN_POLLS;
  }
  return limit < DHT_COUNT_LIMIT ? limit : static_cast<uint32_t>(DHT_COUNT_LIMIT);
}

#endif
