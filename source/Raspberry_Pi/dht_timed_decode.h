// From a capture with edge times (dht_capture.h) to a status and two values,
// where the reading thread was stopped during the answer.
//
// While the thread runs, a phase's poll count and its time agree: the time is
// the count at the frame's own poll rate. While it is stopped, no poll is
// counted but the line goes on. So a stall shows as time that the count does
// not account for (the excess), and it costs the phase it falls in counts,
// never adds any: a count is a lower bound of its phase's length. The clock
// is read at each edge only after the poll that saw the edge, so an edge lies
// at most its reading's latency before the reading: a poll, the clock read,
// and any stall in the interval that ends there. When a stall falls between
// an edge and the poll that sees it, the phase before looks longer and the
// phase after shorter by the same amount, in counts and in time alike; the
// excess of the interval bounds that shift.
//
// Each edge thus gets a window that holds it for sure, each phase a length
// range (from its count, and for a data low the range of this frame's
// undisturbed lows), and the windows are narrowed by the ranges of the phases
// between them. A high whose length range lies at or above the threshold is a
// 1, one that lies below it a 0; one that straddles it is an erasure, a bit
// of known place and unknown value, for the checksum to settle.
//
// Phases far shorter than any real one, in time (a spike of noise, under a
// microsecond), are merged back with the two around them. A low far longer
// than any real one, in which the thread was stopped, held a whole high that
// the stall hid from every poll: a high no longer than the stall, split out
// again between two lows.
//
// Every length is in one unit, scaled so that no division by a variable is
// needed (no runtime helper on the ARM1176): times are multiplied by the
// reference interval's poll count, counts by its time. Every fraction of the
// median low is a shift or a cross multiplication. No poll rate or clock
// rate is assumed: the scale comes from the frame itself.
#ifndef DHT_TIMED_DECODE_H
#define DHT_TIMED_DECODE_H

#include <stdint.h>

#include "dht_capture.h"
#include "dht_frame.h"

// How many erasures the checksum may settle. The checksum is the sum of the
// four data bytes modulo 256. Two frames that differ in one bit have
// checksum residues that differ by a power of two below 256, never by a
// multiple of 256: of the two candidates for one erased bit, at most one
// passes, and when every decided bit is right it is the one sent. With two
// erased bits of different places within their bytes (weights 2^a, 2^b, a !=
// b) the residues of the four candidates differ by +-2^a, +-2^b and
// +-2^a +-2^b, none a multiple of 256: again at most one passes. Two erasures
// of the same place can leave the residue as it is: bit 3 of bytes 1 and 2
// trading a 1 for a 0, bit 3 of a data byte and of the checksum both set, or
// two of weight 128 adding 256. There two candidates may pass. So every
// candidate is tried and a frame is taken only when exactly one passes; more
// than two erasures leave the checksum too little to catch a bit that was
// decided wrong, and are refused.
constexpr int DHT_MAX_ERASURES = 2;
// Spikes merged back, and highs split out of a stalled low, at most.
constexpr int DHT_MAX_SPIKES = 2;
constexpr int DHT_MAX_SWALLOWED = 2;
// Lows of this frame that no stall touched, at least, for the reference.
constexpr int DHT_MIN_CLEAN_LOWS = 10;

// Edges and phases of the capture once spikes are merged and swallowed
// highs split out: the captured edges, then the edges made up by splits.
constexpr int DHT_TIMED_EDGES = DHT_CAPTURE_PHASES + 1 + 2 * DHT_MAX_SWALLOWED;
constexpr int DHT_TIMED_PHASES = DHT_CAPTURE_PHASES + 2 * DHT_MAX_SWALLOWED;
// A length no phase reaches (the scaled unit stays below 2^50).
constexpr int64_t DHT_TIMED_UNBOUNDED = static_cast<int64_t>(1) << 60;

struct DhtTimedPhase {
  int start;  // edge index
  int end;
  int64_t minLength;
  int64_t maxLength;
};

// The kinds of data low, by the phase's place (the layout of
// dht_plausibility.h; DHT_PULSE_COUNT is the low after the 40 bits).
constexpr int DHT_LOW_PLAIN = 0;
constexpr int DHT_LOW_BYTE_START = 1;
constexpr int DHT_LOW_LAST = 2;
constexpr int DHT_LOW_ANY = 3;
constexpr int DHT_LOW_KINDS = 4;
inline __attribute__((always_inline)) int dht_low_kind(int phase) {
  if (phase >= DHT_PULSE_COUNT) {
    return DHT_LOW_LAST;
  }
  const int bit = (phase - 2) / 2;
  return bit > 0 && bit % 8 == 0 ? DHT_LOW_BYTE_START : DHT_LOW_PLAIN;
}

// The lengths that lows of one kind had in this frame.
struct DhtLowRange {
  int64_t least;
  int64_t most;
  int64_t sum;
  int count;
  void add(int64_t length) {
    least = count == 0 || length < least ? length : least;
    most = count == 0 || length > most ? length : most;
    sum += length;
    ++count;
  }
  // By `margin` either way; a kind with no clean low takes `fallback`'s.
  void widen(int64_t margin, const DhtLowRange &fallback) {
    if (count == 0) {
      least = fallback.least;
      most = fallback.most;
    }
    least -= margin;
    most += margin;
  }
};

// The capture in the scaled unit: the reference, and per interval its count
// and its excess.
struct DhtTimedAnalysis {
  int phases;
  int64_t poll;       // one poll
  int64_t medianLow;  // of the data lows' counts
  int64_t count[DHT_CAPTURE_PHASES];
  int64_t slack[DHT_CAPTURE_PHASES];
  bool stalled[DHT_CAPTURE_PHASES];
  int64_t edge[DHT_CAPTURE_PHASES + 1];     // reading at edge j (the end of phase j - 1)
  int64_t latency[DHT_CAPTURE_PHASES + 1];  // how far before its reading edge j may lie
};

// Sorts `values` (n of them) in place, by insertion.
inline __attribute__((always_inline)) void dht_sort(int64_t *values, int n) {
  for (int i = 1; i < n; ++i) {
    const int64_t value = values[i];
    int at = i;
    while (at > 0 && values[at - 1] > value) {
      values[at] = values[at - 1];
      --at;
    }
    values[at] = value;
  }
}

// The interval of phase i in the clock's ticks: from the reading after the
// poll that ended the phase before to the reading after the poll that ended
// it (its count and that poll).
inline __attribute__((always_inline)) uint32_t dht_interval_ticks(const DhtCapture &capture,
                                                                  int i) {
  return capture.edges[i + 2] - capture.edges[i + 1];
}

// Scales the capture, finds its stalls. False when it cannot be scaled: too
// few phases, or a clock that did not move.
inline __attribute__((always_inline)) bool dht_timed_analyse(const DhtCapture &capture,
                                                             DhtTimedAnalysis &a) {
  const int n = capture.phases;
  a.phases = n;
  if (n < DHT_PULSE_COUNT - 2 * DHT_MAX_SWALLOWED || n > DHT_CAPTURE_PHASES) {
    return false;
  }
  // The reference: the interval of median ticks per poll. Stalls make a few
  // intervals slow; the clock's cost weighs on the short ones both ways.
  int order[DHT_CAPTURE_PHASES];
  for (int i = 0; i < n; ++i) {
    const uint64_t ticks = dht_interval_ticks(capture, i);
    const uint64_t polls = static_cast<uint64_t>(capture.counts[i]) + 1;
    int at = i;
    while (at > 0) {
      const int other = order[at - 1];
      const uint64_t otherTicks = dht_interval_ticks(capture, other);
      const uint64_t otherPolls = static_cast<uint64_t>(capture.counts[other]) + 1;
      if (otherTicks * polls <= ticks * otherPolls) {
        break;
      }
      order[at] = other;
      --at;
    }
    order[at] = i;
  }
  const int reference = order[n / 2];
  const int64_t referenceTicks = dht_interval_ticks(capture, reference);
  const int64_t referencePolls = static_cast<int64_t>(capture.counts[reference]) + 1;
  if (referenceTicks == 0) {
    return false;
  }
  // Scaled: a tick is referencePolls, a poll referenceTicks.
  a.poll = referenceTicks;
  for (int i = 0; i < n; ++i) {
    a.count[i] = (static_cast<int64_t>(capture.counts[i]) + 1) * referenceTicks;
  }
  int64_t lows[DHT_DATA_BITS];
  int lowCount = 0;
  for (int i = 2; i < n && i < DHT_PULSE_COUNT; i += 2) {
    lows[lowCount++] = a.count[i];
  }
  dht_sort(lows, lowCount);
  a.medianLow = lows[lowCount / 2];

  for (int j = 0; j <= n; ++j) {
    a.edge[j] = static_cast<int64_t>(capture.edges[j + 1] - capture.edges[1]) * referencePolls;
  }
  const int64_t waitTime =
      static_cast<int64_t>(capture.edges[1] - capture.edges[0]) * referencePolls;
  const int64_t waitCount = (static_cast<int64_t>(capture.waitPolls) + 1) * referenceTicks;
  // An edge lies at most a poll and a clock read before its reading (a 32nd
  // of a low covers the clock's cost, jitter and resolution), and more by
  // the time the polls did not account for in the interval it ends. A count
  // may be long by the poll rate's wander: a 16th of it.
  const int64_t base = 2 * a.poll + (a.medianLow >> 5);
  a.latency[0] = base + (waitTime > waitCount ? waitTime - waitCount : 0);
  for (int i = 0; i < n; ++i) {
    a.slack[i] = base + (a.count[i] >> 4);
    const int64_t excess = a.edge[i + 1] - a.edge[i] - a.count[i];
    a.stalled[i] = excess > base + (a.count[i] >> 3);
    a.latency[i + 1] = base + (excess > 0 ? excess : 0);
  }
  return true;
}

// Whether the capture needs more than its counts: a stall seen in the
// response, the 40 bits or the low after them.
inline __attribute__((always_inline)) bool dht_capture_disturbed(const DhtCapture &capture,
                                                                 const DhtTimedAnalysis &a,
                                                                 bool analysed) {
  if (!analysed) {
    return true;
  }
  for (int i = 0; i < capture.phases && i <= DHT_PULSE_COUNT; ++i) {
    if (a.stalled[i]) {
      return true;
    }
  }
  return false;
}

inline __attribute__((always_inline)) int64_t dht_max(int64_t a, int64_t b) {
  return a > b ? a : b;
}

// A low phase made of one captured phase, in an interval with no stall after
// one with none (so that both its edges are sure), of a real low's length.
inline __attribute__((always_inline)) bool dht_clean_low(const DhtTimedAnalysis &a,
                                                         const DhtTimedPhase &p, int phases) {
  if (p.end != p.start + 1 || p.end > phases || p.start < 1) {
    return false;
  }
  const int64_t c = a.count[p.start];
  return !a.stalled[p.start] && !a.stalled[p.start - 1] && 2 * c <= 3 * a.medianLow &&
         2 * c >= a.medianLow;
}
inline __attribute__((always_inline)) int64_t dht_min(int64_t a, int64_t b) {
  return a < b ? a : b;
}

// Tries every value of the erased bits (bit numbers, most significant of
// byte 0 first; at most DHT_MAX_ERASURES) of `data`, whose erased bits are
// 0. Returns how many candidates pass the checksum; `settled` is the last.
// Only a count of 1 settles the frame (see DHT_MAX_ERASURES).
inline __attribute__((always_inline)) int dht_settle_erasures(const uint8_t *data,
                                                              const int *erased, int erasures,
                                                              uint8_t *settled) {
  int passing = 0;
  for (int choice = 0; choice < (1 << erasures); ++choice) {
    uint8_t candidate[5] = {data[0], data[1], data[2], data[3], data[4]};
    for (int e = 0; e < erasures; ++e) {
      if (((choice >> e) & 1) != 0) {
        candidate[erased[e] / 8] |= 0x80u >> (erased[e] % 8);
      }
    }
    if (dht_checksum_ok(candidate)) {
      ++passing;
      for (int b = 0; b < 5; ++b) {
        settled[b] = candidate[b];
      }
    }
  }
  return passing;
}

// Decodes the capture with its edge times. DHT_READ_OK with the values, or
// DHT_READ_CHECKSUM (outputs untouched).
inline __attribute__((always_inline)) int dht_decode_timed(int type, const DhtTimedAnalysis &a,
                                                           float *humidity, float *temperature) {
  const int n = a.phases;
  const int64_t m = a.medianLow;

  // Edge windows: [edge - latency, edge + a poll and a little for the clock].
  int64_t earliest[DHT_TIMED_EDGES];
  int64_t latest[DHT_TIMED_EDGES];
  int edges = n + 1;
  for (int j = 0; j < edges; ++j) {
    earliest[j] = a.edge[j] - a.latency[j];
    latest[j] = a.edge[j] + a.poll + (m >> 5);
  }

  // The phases, spikes merged. Past the response, the 40 bits and the low
  // after them nothing is needed (some sensors send more bits, and the line
  // idles after the last).
  DhtTimedPhase phase[DHT_TIMED_PHASES];
  int phases = 0;
  int spikes = 0;
  for (int i = 0; i < n && phases < DHT_PULSE_COUNT + 1; ++i) {
    const bool tiny = 4 * (latest[i + 1] - earliest[i]) < m;
    if (tiny) {
      // A spike: this phase and the next one of the other level join the
      // phase before, which goes on past them.
      if (phases == 0 || i + 1 >= n || ++spikes > DHT_MAX_SPIKES ||
          4 * (latest[i + 2] - earliest[i + 1]) < m) {
        return DHT_READ_CHECKSUM;
      }
      DhtTimedPhase &before = phase[phases - 1];
      before.end = i + 2;
      before.minLength += a.count[i] + a.count[i + 1] - a.slack[i] - a.slack[i + 1];
      ++i;
      continue;
    }
    phase[phases++] = DhtTimedPhase{i, i + 1, a.count[i] - a.slack[i], DHT_TIMED_UNBOUNDED};
  }

  // The longest a low may be, from the lows no stall touched.
  DhtLowRange any = {};
  for (int k = 2; k < phases && k < DHT_PULSE_COUNT; k += 2) {
    if (dht_clean_low(a, phase[k], n)) {
      any.add(a.count[phase[k].start]);
    }
  }
  if (any.count < DHT_MIN_CLEAN_LOWS) {
    return DHT_READ_CHECKSUM;
  }
  const int64_t lowMax = any.most + (m >> 4);

  // A data low too long for one held a high that the stall hid.
  DhtTimedPhase normal[DHT_TIMED_PHASES];
  int count = 0;
  int swallowed = 0;
  for (int k = 0; k < phases && count < DHT_PULSE_COUNT + 1; ++k) {
    DhtTimedPhase p = phase[k];
    if (count >= DHT_TIMED_PHASES - 2) {
      return DHT_READ_CHECKSUM;
    }
    if (count % 2 != 0) {
      if (count > DHT_RESPONSE_HIGH) {
        p.maxLength = 2 * m + a.slack[p.start];
      }
      normal[count++] = p;
      continue;
    }
    const int64_t shortest = dht_max(p.minLength, earliest[p.end] - latest[p.start]);
    if (count == DHT_RESPONSE_LOW || shortest <= lowMax) {
      normal[count++] = p;
      continue;
    }
    // Time the polls did not account for: the stall, which held the high.
    const int64_t unpolled = a.edge[p.end] - a.edge[p.start] - a.count[p.start];
    if (p.end != p.start + 1 || unpolled <= a.slack[p.start] || ++swallowed > DHT_MAX_SWALLOWED ||
        shortest > 2 * lowMax + unpolled) {
      return DHT_READ_CHECKSUM;
    }
    const int first = edges++;
    const int second = edges++;
    earliest[first] = earliest[p.start];
    latest[first] = latest[p.end];
    earliest[second] = earliest[p.start];
    latest[second] = latest[p.end];
    normal[count++] = DhtTimedPhase{p.start, first, 0, DHT_TIMED_UNBOUNDED};
    normal[count++] = DhtTimedPhase{first, second, 0, unpolled + a.slack[p.start]};
    normal[count++] = DhtTimedPhase{second, p.end, 0, DHT_TIMED_UNBOUNDED};
  }
  // The response, the 40 bits and the low that ends them.
  if (count != DHT_PULSE_COUNT + 1) {
    return DHT_READ_CHECKSUM;
  }

  // The lows no stall touched, in their places: the ranges of a low in this
  // frame, and the threshold, their mean. Sensors stretch the low that begins
  // a byte (bits 8, 16, 24 and 32) by a fifth or so, and shorten the one
  // after the 40 bits: the lows of each kind have a range of their own,
  // where the frame has clean ones of that kind.
  DhtLowRange ranges[DHT_LOW_KINDS] = {};
  for (int k = 2; k < DHT_PULSE_COUNT; k += 2) {
    if (dht_clean_low(a, normal[k], n)) {
      ranges[dht_low_kind(k)].add(a.count[normal[k].start]);
      ranges[DHT_LOW_ANY].add(a.count[normal[k].start]);
    }
  }
  const int64_t lowSum = ranges[DHT_LOW_ANY].sum;
  const int64_t lowN = ranges[DHT_LOW_ANY].count;
  if (lowN < DHT_MIN_CLEAN_LOWS) {
    return DHT_READ_CHECKSUM;
  }
  // A 16th of a low either way; the last low, unseen, from any low's range
  // and down to 7/8 of it.
  for (DhtLowRange &range : ranges) {
    range.widen(m >> 4, ranges[DHT_LOW_ANY]);
  }
  ranges[DHT_LOW_LAST] = ranges[DHT_LOW_ANY];
  ranges[DHT_LOW_LAST].least -= m >> 3;
  for (int k = 2; k < count; k += 2) {
    const DhtLowRange &range = ranges[dht_low_kind(k)];
    normal[k].minLength = dht_max(normal[k].minLength, range.least);
    normal[k].maxLength = dht_min(normal[k].maxLength, range.most);
  }

  // The response, the 40 bits and the low that ends them.
  if (count != DHT_PULSE_COUNT + 1) {
    return DHT_READ_CHECKSUM;
  }

  // Narrow the edge windows by the phases between them, both ways.
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < count; ++k) {
      const DhtTimedPhase &p = normal[k];
      earliest[p.end] = dht_max(earliest[p.end], earliest[p.start] + p.minLength);
      latest[p.end] = dht_min(latest[p.end], latest[p.start] + p.maxLength);
    }
    for (int k = count - 1; k >= 0; --k) {
      const DhtTimedPhase &p = normal[k];
      earliest[p.start] = dht_max(earliest[p.start], earliest[p.end] - p.maxLength);
      latest[p.start] = dht_min(latest[p.start], latest[p.end] - p.minLength);
    }
  }
  for (int j = 0; j < edges; ++j) {
    if (earliest[j] > latest[j]) {
      return DHT_READ_CHECKSUM;
    }
  }

  // The response must not be short: at least 3/4 of a low, and its high
  // 6/5 (else the capture began late, at the first bit).
  const int64_t responseLow = latest[normal[0].end] - earliest[normal[0].start];
  const int64_t responseHigh = latest[normal[1].end] - earliest[normal[1].start];
  if (4 * responseLow < 3 * m || 5 * responseHigh < 6 * m) {
    return DHT_READ_CHECKSUM;
  }

  // The bits: a high at least as long as the mean clean low is a 1.
  uint8_t data[5] = {};
  int erased[DHT_MAX_ERASURES];
  int erasures = 0;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const DhtTimedPhase &p = normal[dht_bit_high(bit)];
    const int64_t shortest = dht_max(earliest[p.end] - latest[p.start], p.minLength);
    const int64_t longest = dht_min(latest[p.end] - earliest[p.start], p.maxLength);
    // The shortest real high, a 0, is 0.44 of a low: one that is surely
    // shorter than 2/5 is a piece of a phase, not a bit.
    if (5 * longest < 2 * m) {
      return DHT_READ_CHECKSUM;
    }
    if (shortest * lowN >= lowSum) {
      data[bit / 8] |= 0x80u >> (bit % 8);
    } else if (longest * lowN < lowSum) {
      // A 0, unless for sure in the gap between a 0 and a 1.
      if (4 * shortest * lowN > 3 * lowSum) {
        return DHT_READ_CHECKSUM;
      }
    } else {
      if (erasures == DHT_MAX_ERASURES) {
        return DHT_READ_CHECKSUM;
      }
      erased[erasures++] = bit;
    }
  }

  uint8_t settled[5] = {};
  if (dht_settle_erasures(data, erased, erasures, settled) != 1) {
    return DHT_READ_CHECKSUM;
  }
  return dht_accept_bytes(type, settled, humidity, temperature);
}

// The read's decoding: the counts alone, as they are, when no stall is
// seen; where one is, or the counts are refused (a spike), the edge times
// too. DHT_READ_TIMEOUT
// when fewer phases came than an answer has and none were mended.
inline __attribute__((always_inline)) int dht_decode_capture(int type, const DhtCapture &capture,
                                                             float *humidity, float *temperature) {
  DhtTimedAnalysis analysis;
  const bool analysed = dht_timed_analyse(capture, analysis);
  const bool whole = capture.phases >= DHT_PULSE_COUNT;
  const bool disturbed = dht_capture_disturbed(capture, analysis, analysed);
  if (whole && !disturbed &&
      dht_decode_frame(type, capture.counts, humidity, temperature) == DHT_READ_OK) {
    return DHT_READ_OK;
  }
  if (analysed && dht_decode_timed(type, analysis, humidity, temperature) == DHT_READ_OK) {
    return DHT_READ_OK;
  }
  // Stalls too short to cost a bit (a few microseconds at 8 kHz) but many:
  // the counts alone, with every check, as when no stall is seen.
  if (whole && disturbed &&
      dht_decode_frame(type, capture.counts, humidity, temperature) == DHT_READ_OK) {
    return DHT_READ_OK;
  }
  return capture.phases < DHT_PULSE_COUNT ? DHT_READ_TIMEOUT : DHT_READ_CHECKSUM;
}

#endif
