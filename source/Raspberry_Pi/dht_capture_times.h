// What the edge times of a capture (dht_capture.h) say about its counts:
// the frame's own unit of length, each phase's length by its count, the
// clock's reading at each edge and how late after the edge it may be, and
// which phases had the reading thread stopped in them.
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
// excess of the interval bounds that shift. When it falls in the clock read
// after the poll that saw a phase begin, the excess is the interval
// before's, and the phase may have ended inside the stall: if no poll saw
// it after that one, its end lies anywhere back to that poll.
//
// Every length is in one unit, scaled so that no division by a variable is
// needed (no runtime helper on the ARM1176): times are multiplied by the
// reference intervals' polls, counts by their ticks. No poll rate or clock
// rate is assumed: the scale comes from the frame itself.
#ifndef DHT_CAPTURE_TIMES_H
#define DHT_CAPTURE_TIMES_H

#include <stdint.h>

#include "dht_bounds.h"
#include "dht_capture.h"
#include "dht_frame.h"
#include "dht_sort.h"

struct DhtCaptureTimes {
  int phases;
  bool idled;  // the line idled after the last phase (dht_capture.h)
  // A stall in the idle high's count that could have hidden the answer's
  // last low (and the end of the high before it): the capture ends at the
  // idle line, but the answer may have ended later.
  bool tailHidden;
  // Time beyond the idle high's count as long as that last low, slack or
  // not: a stall of that length there may have hidden it, or a few short
  // ones together took that time. No phase is made up on such an end.
  bool tailMayBeHidden;
  int64_t poll;       // one poll, in the unit
  int64_t medianLow;  // of the data lows' counts
  // Per phase: its length by its count (the polls and the one that ended
  // the phase before), what that count may be long by, whether a stall was
  // seen in its interval, and whether its time and count agree within that
  // slack (no stall at all, or one of less than a microsecond or so: the
  // count is a measure of this frame's phases).
  int64_t counted[DHT_CAPTURE_PHASES];
  int64_t countSlack[DHT_CAPTURE_PHASES];
  bool stalled[DHT_CAPTURE_PHASES];
  bool exact[DHT_CAPTURE_PHASES];
  // Per edge j (the start of phase j, the end of phase j - 1): the clock's
  // reading after it, from the first low's, and how far before the reading
  // it may lie.
  int64_t reading[DHT_CAPTURE_PHASES + 1];
  int64_t latency[DHT_CAPTURE_PHASES + 1];

  // Scales the capture and finds its stalls. False when it cannot be
  // scaled: too few phases, or a clock that did not move.
  inline __attribute__((always_inline)) bool measure(const DhtCapture &capture);

  // The counts, for the count decode, when they measure every phase: a whole
  // answer, no stall seen in the response, the 40 bits, the low after them
  // or the idle high's count. Otherwise nullptr, and the frame is decided by
  // its times or not at all.
  const DhtUnstalledCounts *unstalled_counts() const {
    return unstalled_.counts() != nullptr ? &unstalled_ : nullptr;
  }

 private:
  DhtUnstalledCounts unstalled_;
};

// The interval of phase i in the clock's ticks: from the reading after the
// poll that ended the phase before to the reading after the poll that ended
// it (its count and that poll).
inline __attribute__((always_inline)) uint32_t dht_interval_ticks(const DhtCapture &capture,
                                                                  int i) {
  return capture.edges[i + 2] - capture.edges[i + 1];
}

inline __attribute__((always_inline)) bool DhtCaptureTimes::measure(const DhtCapture &capture) {
  const int n = capture.phases;
  phases = n;
  idled = capture.idled;
  unstalled_.counts_ = nullptr;
  if (n < DHT_PULSE_COUNT - 2 * DHT_MAX_HIDDEN_HIGHS || n > DHT_CAPTURE_PHASES) {
    return false;
  }
  // The reference: the third of the intervals with the fewest ticks per
  // poll, together. Stalls only ever add ticks, and so does the clock's cost
  // (most to the short intervals); a busy Pi stalls up to half of them
  // (10 us every 125 us), and the third is still all unstalled.
  int byRate[DHT_CAPTURE_PHASES];
  for (int i = 0; i < n; ++i) {
    byRate[i] = i;
  }
  dht_sort(byRate, n, [&capture](int a, int b) {
    const uint64_t ticksA = dht_interval_ticks(capture, a);
    const uint64_t ticksB = dht_interval_ticks(capture, b);
    const uint64_t pollsA = static_cast<uint64_t>(capture.counts[a]) + 1;
    const uint64_t pollsB = static_cast<uint64_t>(capture.counts[b]) + 1;
    return ticksA * pollsB < ticksB * pollsA;
  });
  int64_t referenceTicks = 0;
  int64_t referencePolls = 0;
  for (int k = 0; k < n / DHT_REFERENCE_SHARE; ++k) {
    referenceTicks += dht_interval_ticks(capture, byRate[k]);
    referencePolls += static_cast<int64_t>(capture.counts[byRate[k]]) + 1;
  }
  if (referenceTicks == 0) {
    return false;
  }
  // Scaled: a tick is referencePolls, a poll referenceTicks.
  poll = referenceTicks;
  for (int i = 0; i < n; ++i) {
    counted[i] = (static_cast<int64_t>(capture.counts[i]) + 1) * referenceTicks;
  }
  int64_t lows[DHT_DATA_BITS];
  int lowCount = 0;
  for (int i = dht_bit_low(0); i < n && i < DHT_PULSE_COUNT; i += 2) {
    lows[lowCount++] = counted[i];
  }
  dht_sort(lows, lowCount);
  medianLow = lows[lowCount / 2];

  for (int j = 0; j <= n; ++j) {
    reading[j] = static_cast<int64_t>(capture.edges[j + 1] - capture.edges[1]) * referencePolls;
  }
  const int64_t waitTime =
      static_cast<int64_t>(capture.edges[1] - capture.edges[0]) * referencePolls;
  const int64_t waitCount = (static_cast<int64_t>(capture.waitPolls) + 1) * referenceTicks;
  const int64_t clockMargin = dht_share_of(medianLow, DHT_CLOCK_MARGIN);
  const int64_t edgeLatency = DHT_EDGE_LATENCY_POLLS * poll + clockMargin;
  latency[0] = edgeLatency + (waitTime > waitCount ? waitTime - waitCount : 0);
  bool anyStall = false;
  for (int i = 0; i < n; ++i) {
    countSlack[i] = edgeLatency + dht_share_of(counted[i], DHT_POLL_WANDER);
    const int64_t excess = reading[i + 1] - reading[i] - counted[i];
    stalled[i] = excess > edgeLatency + dht_share_of(counted[i], DHT_STALL_TOLERANCE);
    exact[i] = excess <= countSlack[i];
    latency[i + 1] = edgeLatency + (excess > 0 ? excess : 0);
    // No poll saw phase i but the one that ended the phase before: a stall
    // in the clock read after that poll (counted in the interval before)
    // may have hidden the rest of phase i, whose end then lies anywhere
    // after that poll, as far back as the window of the edge before.
    if (capture.counts[i] == 0) {
      latency[i + 1] = dht_max(latency[i + 1], reading[i + 1] - reading[i] + latency[i]);
    }
    // For the counts alone, any stall that cost a count polls is one: at
    // slow polls (a 50 us low ten polls or fewer) two polls are a fifth of
    // a 1-high, more than the gap between a 1 and the threshold, and such a
    // stall is within the edge latency that `stalled` allows.
    const bool costCounts =
        stalled[i] || excess > clockMargin + dht_share_of(counted[i], DHT_STALL_TOLERANCE);
    anyStall = anyStall || (costCounts && i <= DHT_PULSE_COUNT);
  }
  // The idle high's interval, after the last phase: its count is the idle
  // limit. A stall there at least as long as the shortest last low a sensor
  // sends (DHT_LAST_LOW_MIN of a low) may have hidden it (and the end of the
  // high before it): time beyond the count and its slack as long as that.
  tailHidden = false;
  tailMayBeHidden = false;
  if (idled) {
    const int64_t idleTime =
        static_cast<int64_t>(capture.edges[n + 2] - capture.edges[n + 1]) * referencePolls;
    const int64_t idleCount =
        (static_cast<int64_t>(dht_idle_limit(capture.counts[0], capture.counts[1])) + 1) *
        referenceTicks;
    const int64_t idleSlack = edgeLatency + dht_share_of(idleCount, DHT_POLL_WANDER);
    static_assert(DHT_LAST_LOW_MIN.denominator == 2, "half a low is a shift");
    // And an idle high no longer than a data high can be was one: the idle
    // limit comes from the response's counts, which stalls cut short.
    static_assert(DHT_DATA_HIGH_MAX.denominator == 1, "a whole number of lows");
    tailHidden = idleTime - idleCount > idleSlack + (medianLow >> 1) * DHT_LAST_LOW_MIN.numerator ||
                 idleTime <= DHT_DATA_HIGH_MAX.numerator * medianLow + idleSlack;
    tailMayBeHidden =
        tailHidden || idleTime - idleCount >= (medianLow >> 1) * DHT_LAST_LOW_MIN.numerator;
  }
  if (n >= DHT_PULSE_COUNT && !anyStall && !tailHidden) {
    unstalled_.counts_ = capture.counts;
  }
  return true;
}

#endif
