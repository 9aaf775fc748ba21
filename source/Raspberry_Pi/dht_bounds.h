// Every bound the decoding puts on a phase, in one block: the count decode
// (dht_plausibility.h, dht_frame.h) and the timed decode (dht_timed_decode.h)
// take them from here. Each is a fraction of a reference measured in the
// same answer (the median data low, or the threshold: the mean data low), so
// that none depends on the poll rate or on the clock's.
//
// Datasheet timing (DHT22 / AM2302; the DHT11 in brackets): response low
// 80 us and high 80 us; each bit a 50 us (54 us) low, then a high of
// 26-28 us (24 us) for a 0 or 70 us (71 us) for a 1. The project's
// recordings of real sensors give, at 5 ns a poll: data lows 0.98 to 1.24
// times their median (the longer ones at byte boundaries), 0-highs 0.42 to
// 0.49 and 1-highs 1.25 to 1.34 times the threshold, a response low of 0.94
// to 1.49 and a response high of 1.37 to 1.61 times the median low. A logic
// analyser at 100 kHz moves every edge by up to 10 us: a 27 us 0-high is
// then 20 or 30 us, 0.37 of a 54 us low.
//
// No division by a variable (no runtime helper on the ARM1176): a ratio is
// compared by cross multiplication, and a share of a length (DhtShare) is a
// shift.
#ifndef DHT_BOUNDS_H
#define DHT_BOUNDS_H

#include <stdint.h>

// A bound as a fraction of a reference: numerator / denominator.
struct DhtRatio {
  uint32_t numerator;
  uint32_t denominator;
};

// A small share of a length: 1 / 2^shift of it.
struct DhtShare {
  int shift;
};

// ---- Poll counts ----

// At slow polling a phase is counted up to one poll short or long of its
// length (polls are not aligned with its edges), so every bound on counts is
// loosened by one poll: at 13 us a poll, a 54 us low is only four polls long.
constexpr uint32_t DHT_QUANTISATION_SLACK_POLLS = 1;

// ---- Data lows, against the median low ----

// A low is 50 us (54 us) typical; the AM2302 datasheet allows 48 to 55 us
// (0.87 of the longest), and real sensors stretch the low at a byte boundary
// to 1.24. Half a low is what a spike in its middle leaves on each side of
// it; a stall of the reading thread makes one many times longer.
constexpr DhtRatio DHT_DATA_LOW_MIN = {3, 4};
constexpr DhtRatio DHT_DATA_LOW_MAX = {2, 1};
// A low that may serve as a measure of this frame's lows (the threshold, the
// lows' ranges): no shorter than a real low can be (DHT_DATA_LOW_MIN: a
// fifth short where the timing drifts across the answer), no longer than
// half a low over the median. Wider than any real low's spread (0.98 to
// 1.24), narrower than the pieces of a low that a pulse of noise cut in two
// (the longer is at most three quarters of it where the pulse is at least a
// quarter from its end) or one that a stall cut or stretched.
constexpr DhtRatio DHT_CLEAN_LOW_MIN = {3, 4};
constexpr DhtRatio DHT_CLEAN_LOW_MAX = {3, 2};
static_assert(DHT_CLEAN_LOW_MAX.denominator == 2, "half a low is a shift");
// The lows of this frame that no stall touched, at least, before their range
// and mean stand for the frame's: six of the 40 (10 us every 125 us leaves a
// third of them untouched on both sides, a sixth where the sensor's timing
// drifts across the answer and the stalls fall on the longest).
constexpr int DHT_MIN_CLEAN_LOWS = 6;
// The ranges taken from this frame's lows and highs are widened by this
// share of the median low either way: what a clock read and the poll rate's
// wander add to a count.
constexpr DhtShare DHT_RANGE_MARGIN = {4};  // a 16th: 3 us of a 50 us low
// The low after the 40 bits is never among the measured ones; sensors end
// it sooner than a data low (45 us against 50 in a datasheet, 0.7 of a low
// in some, and a fifth less again where the timing drifts across the
// answer): its range is any low's, reaching down to half a low.
constexpr DhtRatio DHT_LAST_LOW_MIN = {1, 2};

// ---- Data highs ----

// Against the median low. The shortest real one is a 0: 24 us against a
// 54 us low (0.44), 0.37 after a 100 kHz logic analyser; a spike of the other
// level in a low phase is a high of well under a microsecond. The longest
// real one is a 1: 70 us against a 50 us low (1.4).
constexpr DhtRatio DHT_DATA_HIGH_MIN = {1, 5};
constexpr DhtRatio DHT_DATA_HIGH_MAX = {2, 1};
// The gap between the two groups of highs, against the threshold (the mean
// low) that decides the bit: a 0 is at most 28 us against a 50 us low (0.56),
// a 1 at least 70 us (1.4 and more). A high below the threshold but above
// this fraction of it is neither.
constexpr DhtRatio DHT_ZERO_HIGH_MAX = {3, 4};
// The phases of one kind (a plain low, a byte's first low, a 0-high, a
// 1-high) measured in this frame, at least, before their range stands for
// that kind's: fewer, and a low's range is any low's, a high's only the
// bounds above. Real lows of one kind spread by up to a sixth (a byte's
// first: 59 to 69 us in one AM2301 answer), and a few of them say too little:
// of a byte's first lows, all four.
constexpr int DHT_MIN_KIND_PHASES = 4;

// ---- The response pair, against the median low ----

// Its low is 80 us in the datasheets, but the recordings show 51 us against
// 54 us data lows (a DHT11) and 58 us against 59 us (an AM2301): it is only
// required not to be short. Its high (80 us, 1.6 lows; 1.37 in the
// recordings) must be longer than any 0-high: when the capture began late,
// pair 0 holds the first data bit, and that bit (the top bit of the
// humidity) is always a 0.
constexpr DhtRatio DHT_RESPONSE_LOW_MIN = {3, 4};
constexpr DhtRatio DHT_RESPONSE_HIGH_MIN = {6, 5};
// Its high is at most as long as a data high can be (85 us at most against
// 48 us lows, 1.61 lows recorded, 1.93 drifting by a fifth): one longer held
// the first bit's low, hidden by a stall.
constexpr DhtRatio DHT_RESPONSE_HIGH_MAX = {2, 1};

// ---- Edge times ----

// An edge lies before the clock's reading after it by at most this many
// polls (the poll that saw it, and the one before, which may have seen the
// old level just after the edge), and a clock read: its cost, jitter and
// resolution, DHT_CLOCK_MARGIN of a low (1.6 us of a 50 us low; a Pi 1's
// system call costs 1 to 2 us on a 1 us clock).
constexpr int64_t DHT_EDGE_LATENCY_POLLS = 2;
constexpr DhtShare DHT_CLOCK_MARGIN = {5};
// The frame's own poll rate, the unit of every length: that of the third of
// its intervals with the fewest ticks per poll, together (1 /
// DHT_REFERENCE_SHARE). Stalls only ever add ticks, and so does the clock's
// cost; 10 us every 125 us stalls nearly half of the intervals, and the third
// is still all unstalled.
constexpr int DHT_REFERENCE_SHARE = 3;
// The poll rate wanders within an answer (caches, the bus): a count may be
// long of its phase by this share of itself.
constexpr DhtShare DHT_POLL_WANDER = {4};
// An interval whose time exceeds its count by more than the edge latency and
// this share of the count had the thread stopped in it: a stall is seen. At
// a 16th of wander and the clock's margin, an eighth leaves room for both;
// a stall short of it costs a 1-high of 70 us at most 11 us, never its
// value.
constexpr DhtShare DHT_STALL_TOLERANCE = {3};
// A phase shorter than this fraction of the median low, for sure, is a
// spike of noise (a microsecond or less), not a phase the sensor sent: 3/16
// (10 us of a 54 us low), below what a spike leaves of the shortest real high
// on either side (half of 0.37), and above a spike of 1 us with a Pi 1's
// clock reads around it (6 us).
constexpr DhtRatio DHT_SPIKE_MAX = {3, 16};
// A spike is seen by the polls for a few microseconds at most, a stall
// only ever hiding more of it: a phase that the polls saw for longer than
// this fraction of the median low (4.7 us of a 50 us low, above a spike of
// 4 us) beyond one poll is not a spike, whatever the windows of its edges
// say.
constexpr DhtRatio DHT_SPIKE_POLLED = {3, 32};
// Where a frame measured too few 0-highs: what a high can be at least, for
// sure (an eighth of a low, below any real one).
constexpr DhtShare DHT_HIGH_FLOOR = {3};

// ---- How much disturbance a frame may carry ----

// Erased bits the checksum may settle (dht_erasures.h says why two).
constexpr int DHT_MAX_ERASURES = 2;
// Spikes merged back, and highs split out of a stalled low, at most.
constexpr int DHT_MAX_SPIKES = 2;
constexpr int DHT_MAX_HIDDEN_HIGHS = 2;

// `value` is below `ratio` of `reference` (non-negative integers).
inline __attribute__((always_inline)) bool dht_below(int64_t value, DhtRatio ratio,
                                                     int64_t reference) {
  return value * ratio.denominator < reference * ratio.numerator;
}

// `value` is above `ratio` of `reference`.
inline __attribute__((always_inline)) bool dht_above(int64_t value, DhtRatio ratio,
                                                     int64_t reference) {
  return value * ratio.denominator > reference * ratio.numerator;
}

inline __attribute__((always_inline)) int64_t dht_max(int64_t a, int64_t b) {
  return a > b ? a : b;
}
inline __attribute__((always_inline)) int64_t dht_min(int64_t a, int64_t b) {
  return a < b ? a : b;
}

// `share` of a non-negative length.
inline __attribute__((always_inline)) int64_t dht_share_of(int64_t length, DhtShare share) {
  return length >> share.shift;
}

#endif
