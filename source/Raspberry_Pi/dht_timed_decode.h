// From the capture's times (dht_capture_times.h) to a status and two values,
// where the reading thread was stopped during the answer: the frame decided
// from its edge times, or refused. In stages:
//
// 1. Edge windows. Each edge gets a window that holds it for sure: from its
//    reading less its latency to its reading plus a poll and a clock read.
// 2. Spikes. Phases far shorter than any real one, in time (a spike of
//    noise, a microsecond or less), are merged back with the two around
//    them; one that may be a spike but is not surely one is merged in a
//    second decode, which must not read otherwise (see below).
// 3. Hidden highs. A data low surely longer than any of this frame's clean
//    lows, in which the polls missed time enough for a high, held a whole
//    high that the stall hid from every poll: a high no longer than the
//    stall, split out again between two lows. A split makes up two phases:
//    where the line idled, it is made only where the splits make the frame
//    end exactly there, and a byte's first low (sensors stretch it) is split
//    only so. The frame is then the response, 40 bits and the low after
//    them, or it is refused.
// 4. Ranges. The lows that no stall touched give, by their times, the range
//    of a low in this frame (by kind: the low that begins a byte is longer)
//    and the threshold, the plain ones' mean; the highs whose counts are
//    exact give the range of a 0 and of a 1. Every low is bound by its range, and the
//    edge windows are narrowed by the phases between them.
// 5. Bits and erasures. A 0 reaches up to DHT_ZERO_HIGH_MAX of the
//    threshold, or to the longest 0 this frame measured; a 1 down to the
//    threshold, or to the shortest 1 it measured, less what its unmeasured
//    1s may lack (the count decode holds every frame to the gap between the
//    threshold and DHT_ZERO_HIGH_MAX of it; a sensor whose 1-highs are
//    about as long as its lows shows its own in its measured highs). A high
//    whose length range lies only in a 1's reach is a 1, one only in a 0's a
//    0; one in both is an erasure, a bit of known place and unknown value,
//    for the checksum to settle (dht_erasures.h: at most two, and only
//    where exactly one candidate passes); one in neither is no bit.
// 6. Agreement. With every bit's value known, every high is bound by the
//    range of its value, and the windows narrowed again: the frame is taken
//    only if edge times exist, each in its window, with every phase between
//    two of them within its bounds.
//
// The frame agrees with every time it has. The phases form a chain from the
// response's first edge to the end of the low after the 40 bits, and the
// narrowing runs along it once forward and once back: on a chain that is
// exact, so the windows stay non-empty if and only if some edge times fit
// every window and every phase's bounds at once. That is, for any two
// edges, the time between them equals the sum of the decided phases between
// them within their bounds; from the response to the last edge in
// particular.
//
// Why a slip (a bit lost or invented) is refused. A bit lost to a stall is a
// low that no poll saw inside a high, or a high inside a low: one decided
// phase spans three. A bit invented is a split of a low that held no high,
// or a spike taken for a phase: two phases more than the sensor sent. Only
// these change the number of phases: a stall only ever removes phases, and
// a spike merged takes the two it added. So:
// - Every phase of the frame that a stall long enough to hide one of the
//   other level touched (in its own intervals, or in the one before: a
//   stall in the clock read after the poll that saw it begin) must be, for
//   sure, shorter than three phases could be: the shortest phase of the
//   other level this frame measured, and two of its own or the count its
//   polls saw of its own level, whichever is more (stage 6). The response
//   phases are asked too, the first of their three pieces being the
//   response phase itself (three quarters of a low, nine eighths), and the
//   response high is bound to two lows. The one exception: the frame ends
//   where the capture does, at the idle line, with no split and no phase
//   that may be a spike left unmerged. Then no phase was lost: the capture
//   holds at least the sensor's phases and the frame uses them all.
// - A phase that may be a spike left unmerged is one whose edges' windows
//   allow it under DHT_SPIKE_MAX of a low (a stall widened them, or slow
//   polls) and that the polls saw for no longer than a spike: under
//   DHT_SPIKE_MAX beyond a poll where no stall touched it (its count is its
//   length to a poll), under DHT_SPIKE_POLLED where one did (a stall never
//   lengthens what the polls saw, but may cut a real phase short). With the
//   merged ones they are at most DHT_MAX_SPIKES. The frame is decoded again
//   with each merged; it is refused if that decode passes with other bytes,
//   or fails while the capture idled with phases left over past the frame
//   (its tail may lie among them). Taken for a phase the sensor sent, such
//   a spike and two phases that a stall hid elsewhere leave the count of
//   phases as it was: the phases of the first bullet are judged by windows
//   that do not bind it as a low's or a high's length. The one it keeps is
//   the only frame the times allow, or the frame reads the same either way.
//   Where the capture did not idle (a sensor that sends more than the
//   capture holds: the project's AM2301 recording sends 64 bits), only the
//   first holds: a stall that cut a real phase to under DHT_SPIKE_POLLED and
//   a spike in its place cannot be told apart there.
// - A split (stage 3) is made only in a low surely too long for one (or,
//   where a byte begins or the 40 bits end, one surely longer than any
//   clean low can be, or one that makes the frame end at the idle line), in
//   which the polls missed a high's time, and never in one whose stall could
//   have held a high, a low and a high. Where the line idled, the splits
//   must make the frame end there: a low that is only long (a drifting or
//   coarsely sampled sensor), with a stall in it, would otherwise invent a
//   bit and leave two phases over.
// - "The frame ends at the idle line" holds only where the idle high's
//   count saw no stall that could have hidden the answer's last low (and
//   the end of the high before it), and where that high outlasted any data
//   high (the idle limit comes from the response's counts, which stalls cut
//   short): else the capture's end is no end of the answer
//   (DhtCaptureTimes::tailHidden), and a byte's first low is not split
//   where even a few short stalls there took as long as such a low.
// Beyond these, a phase decided as a 1 that spans three is at least
// 0.42 + 0.98 + 0.42 = 1.82 thresholds long against a 1's 1.34 at most,
// bound by this frame's range of a 1: where the edges around it are sure,
// the agreement refuses it. The low after the 40 bits is bound by any low's
// range up to a byte's first low's (sensors lengthen it as much), down to
// DHT_LAST_LOW_MIN of a low, and has no least where captured phases follow
// it (its captured end may be a spike's start): the last bit's fall is
// never pulled earlier than it can lie.
//
// The counts alone decide only where no stall was seen and none cost a
// phase polls within the edge latency (dht_capture_times.h): at the slowest
// polls the project reads at (4 us), two polls are an eighth of a 1-high.
//
// Every length is in the capture times' unit; every fraction of the median
// low is a shift or a cross multiplication (dht_bounds.h).
#ifndef DHT_TIMED_DECODE_H
#define DHT_TIMED_DECODE_H

#include <stdint.h>

#include "dht_bounds.h"
#include "dht_capture.h"
#include "dht_capture_times.h"
#include "dht_erasures.h"
#include "dht_frame.h"

// Edges and phases of the capture once spikes are merged and hidden highs
// split out: the captured edges, then the edges made up by splits.
constexpr int DHT_TIMED_EDGES = DHT_CAPTURE_PHASES + 1 + 2 * DHT_MAX_HIDDEN_HIGHS;
constexpr int DHT_TIMED_PHASES = DHT_CAPTURE_PHASES + 2 * DHT_MAX_HIDDEN_HIGHS;
// The phases the frame is decided on: the response, the 40 bits, the low
// after them.
constexpr int DHT_FRAME_PHASES = DHT_PULSE_COUNT + 1;
// A length no phase reaches (the scaled unit stays below 2^50).
constexpr int64_t DHT_TIMED_UNBOUNDED = static_cast<int64_t>(1) << 60;

// One phase of the frame: between two edges (indices into the windows), of
// a length within bounds.
struct DhtTimedPhase {
  int start;
  int end;
  int64_t minLength;
  int64_t maxLength;
};

// Where each edge may lie: the captured edges (index j: the start of
// captured phase j), then those made up by splits.
struct DhtEdgeWindows {
  int edges;
  int64_t earliest[DHT_TIMED_EDGES];
  int64_t latest[DHT_TIMED_EDGES];

  // The shortest and the longest a phase can be, by its edges' windows.
  int64_t shortest(const DhtTimedPhase &p) const { return earliest[p.end] - latest[p.start]; }
  int64_t longest(const DhtTimedPhase &p) const { return latest[p.end] - earliest[p.start]; }
};

// A run of phases in order, each starting where the one before ends, and
// how many highs were split out of lows to make it.
struct DhtPhaseChain {
  int count;
  int splits;
  int spikes;  // merged back
  DhtTimedPhase phase[DHT_TIMED_PHASES];
};

// The lengths that phases of one kind had in this frame.
struct DhtLengthRange {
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
  // By `margin` either way; a kind with fewer than DHT_MIN_KIND_PHASES
  // measured phases takes `fallback`'s lengths.
  void widen(int64_t margin, const DhtLengthRange &fallback) {
    if (count < DHT_MIN_KIND_PHASES) {
      least = fallback.least;
      most = fallback.most;
    }
    least -= margin;
    most += margin;
  }
};

// The kinds of data low, by the phase's place (the layout of dht_counts.h;
// DHT_PULSE_COUNT is the low after the 40 bits).
constexpr int DHT_LOW_PLAIN = 0;
constexpr int DHT_LOW_BYTE_START = 1;
constexpr int DHT_LOW_LAST = 2;
constexpr int DHT_LOW_ANY = 3;
constexpr int DHT_LOW_KINDS = 4;
inline __attribute__((always_inline)) int dht_low_kind(int phase) {
  if (phase >= DHT_PULSE_COUNT) {
    return DHT_LOW_LAST;
  }
  const int bit = (phase - dht_bit_low(0)) / 2;
  return bit > 0 && bit % 8 == 0 ? DHT_LOW_BYTE_START : DHT_LOW_PLAIN;
}

// What this frame's unstalled phases measured: the lows by kind, the highs
// by value, and the threshold (the mean of the unstalled lows: a length L
// is at least the threshold when L * lowCount >= lowSum).
struct DhtFrameRanges {
  DhtLengthRange low[DHT_LOW_KINDS];
  DhtLengthRange high[2];  // [0] the 0-highs, [1] the 1-highs
  int64_t lowSum;
  int64_t lowCount;
  int64_t oneReach;  // how far below the shortest 1-high measured a 1 may be

  bool at_least_threshold(int64_t length) const { return length * lowCount >= lowSum; }
  // Below DHT_ZERO_HIGH_MAX of the threshold: clearly a 0.
  bool clearly_zero(int64_t length) const {
    return length * lowCount * DHT_ZERO_HIGH_MAX.denominator <=
           lowSum * DHT_ZERO_HIGH_MAX.numerator;
  }
  // Whether a high of at least `shortest` may be a 0: below the gap, or
  // within the 0-highs this frame measured. A sensor whose highs come close
  // to the gap says so in its own measured highs, and they widen it.
  bool may_be_zero(int64_t shortest) const {
    return clearly_zero(shortest) || (high[0].count > 0 && shortest <= high[0].most);
  }
  // Whether a high of at most `longest` may be a 1: at least the threshold,
  // or within the reach of the 1-highs this frame measured (a sensor whose
  // 1-highs are about as long as its lows says so in them).
  bool may_be_one(int64_t longest) const {
    return at_least_threshold(longest) ||
           (high[1].count > 0 && longest + oneReach >= high[1].least);
  }
};

// A phase made of one captured phase whose count is exact, after one whose
// count is exact (so that both its edges are sure): a measure of this
// frame's phases.
inline __attribute__((always_inline)) bool dht_exact_phase(const DhtCaptureTimes &times,
                                                           const DhtTimedPhase &p) {
  return p.end == p.start + 1 && p.end <= times.phases && p.start >= 1 && times.exact[p.start] &&
         times.exact[p.start - 1];
}

// The longest a clean low can be.
inline __attribute__((always_inline)) int64_t dht_clean_low_max(const DhtCaptureTimes &times) {
  return times.medianLow * DHT_CLEAN_LOW_MAX.numerator / DHT_CLEAN_LOW_MAX.denominator;
}

// A phase made of one captured phase, in an interval with no stall seen
// after one with none, of a real low's length: a measure of this frame's
// lows (a stall below the tolerance costs a low a few microseconds at
// most; a 1-high ten, and only exact ones measure the highs).
inline __attribute__((always_inline)) bool dht_clean_low(const DhtCaptureTimes &times,
                                                         const DhtTimedPhase &p) {
  if (p.end != p.start + 1 || p.end > times.phases || p.start < 1 || times.stalled[p.start] ||
      times.stalled[p.start - 1]) {
    return false;
  }
  const int64_t length = times.counted[p.start];
  return !dht_above(length, DHT_CLEAN_LOW_MAX, times.medianLow) &&
         !dht_below(length, DHT_CLEAN_LOW_MIN, times.medianLow);
}

// Stage 1: the captured edges' windows.
inline __attribute__((always_inline)) void dht_open_edge_windows(const DhtCaptureTimes &times,
                                                                 DhtEdgeWindows &windows) {
  const int64_t clockMargin = dht_share_of(times.medianLow, DHT_CLOCK_MARGIN);
  windows.edges = times.phases + 1;
  for (int j = 0; j < windows.edges; ++j) {
    windows.earliest[j] = times.reading[j] - times.latency[j];
    windows.latest[j] = times.reading[j] + times.poll + clockMargin;
  }
}

// Stage 2: the captured phases up to the low after the 40 bits (past it
// nothing is needed: some sensors send more, and the line idles after the
// last), spikes merged, and the captured phase `forced` (-1 for none) with
// them. False for more spikes than DHT_MAX_SPIKES.
inline __attribute__((always_inline)) bool dht_merge_spikes(const DhtCaptureTimes &times,
                                                            const DhtEdgeWindows &windows,
                                                            int forced, DhtPhaseChain &merged) {
  const int n = times.phases;
  const auto spike = [&](int i) {
    return i == forced ||
           dht_below(windows.latest[i + 1] - windows.earliest[i], DHT_SPIKE_MAX, times.medianLow);
  };
  merged.count = 0;
  merged.splits = 0;
  merged.spikes = 0;
  int &spikes = merged.spikes;
  for (int i = 0; i < n && merged.count < DHT_FRAME_PHASES; ++i) {
    if (spike(i)) {
      // This phase and the next one of the other level join the phase
      // before, which goes on past them.
      if (merged.count == 0 || i + 1 >= n || ++spikes > DHT_MAX_SPIKES || spike(i + 1)) {
        return false;
      }
      DhtTimedPhase &before = merged.phase[merged.count - 1];
      before.end = i + 2;
      before.minLength +=
          times.counted[i] + times.counted[i + 1] - times.countSlack[i] - times.countSlack[i + 1];
      ++i;
      continue;
    }
    merged.phase[merged.count++] =
        DhtTimedPhase{i, i + 1, times.counted[i] - times.countSlack[i], DHT_TIMED_UNBOUNDED};
  }
  return true;
}

// The longest a low may be, from the lows no stall touched; false for too
// few of them. A low surely longer held a high that a stall hid.
inline __attribute__((always_inline)) bool dht_longest_low(const DhtCaptureTimes &times,
                                                           const DhtPhaseChain &merged,
                                                           int64_t *longestLow) {
  DhtLengthRange lows = {};
  for (int k = dht_bit_low(0); k < merged.count && k < DHT_PULSE_COUNT; k += 2) {
    if (dht_clean_low(times, merged.phase[k])) {
      lows.add(times.counted[merged.phase[k].start]);
    }
  }
  *longestLow = lows.most + dht_share_of(times.medianLow, DHT_RANGE_MARGIN);
  return lows.count >= DHT_MIN_CLEAN_LOWS;
}

// Stage 3: the frame's phases, hidden highs split out of the lows that held
// them: lows surely longer than any clean low, in which the polls missed a
// high's time. Where a byte begins (sensors stretch that low), only one
// surely longer than a clean low can be, unless `byteStarts`. False unless
// that makes the response, the 40 bits and the low after them.
inline __attribute__((always_inline)) bool dht_split_hidden_highs(const DhtCaptureTimes &times,
                                                                  const DhtPhaseChain &merged,
                                                                  bool byteStarts,
                                                                  DhtEdgeWindows &windows,
                                                                  DhtPhaseChain &frame) {
  int64_t longestLow = 0;
  if (!dht_longest_low(times, merged, &longestLow)) {
    return false;
  }
  static_assert(DHT_DATA_HIGH_MAX.denominator == 1, "a whole number of lows");
  const int64_t longestHigh = DHT_DATA_HIGH_MAX.numerator * times.medianLow;
  frame.count = 0;
  frame.splits = 0;
  frame.spikes = merged.spikes;
  for (int k = 0; k < merged.count && frame.count < DHT_FRAME_PHASES; ++k) {
    DhtTimedPhase p = merged.phase[k];
    if (frame.count >= DHT_TIMED_PHASES - 2) {
      return false;
    }
    if (frame.count % 2 != 0) {
      if (frame.count == DHT_RESPONSE_HIGH) {
        static_assert(DHT_RESPONSE_HIGH_MAX.denominator == 1, "a whole number of lows");
        p.maxLength = DHT_RESPONSE_HIGH_MAX.numerator * times.medianLow + times.countSlack[p.start];
      } else {
        p.maxLength = longestHigh + times.countSlack[p.start];
      }
      frame.phase[frame.count++] = p;
      continue;
    }
    // The lows that begin a byte are longer than the others, and a stall
    // may have left none of them clean: up to the longest clean low. So may
    // the low after the 40 bits be, which is never measured.
    const int kind = dht_low_kind(frame.count);
    const int64_t longest = (kind == DHT_LOW_BYTE_START && !byteStarts) || kind == DHT_LOW_LAST
                                ? dht_max(longestLow, dht_clean_low_max(times))
                                : longestLow;
    // Time the polls did not account for: the stall, which held the high.
    // Two lows around it, and the high no longer than the stall. Where the
    // polls missed less than any high lasts, the low is a long one (a
    // sensor whose timing drifts across the answer), for its range to judge.
    const int64_t shortest = dht_max(p.minLength, windows.shortest(p));
    const int64_t unpolled = times.reading[p.end] - times.reading[p.start] - times.counted[p.start];
    const int64_t highFloor = dht_share_of(times.medianLow, DHT_HIGH_FLOOR);
    if (frame.count == DHT_RESPONSE_LOW || shortest <= longest || unpolled < highFloor) {
      frame.phase[frame.count++] = p;
      continue;
    }
    // A stall that could have held a high, a low and a high is not split.
    if (p.end != p.start + 1 || unpolled <= times.countSlack[p.start] ||
        !dht_below(unpolled - 2 * highFloor, DHT_DATA_LOW_MIN, times.medianLow) ||
        ++frame.splits > DHT_MAX_HIDDEN_HIGHS || shortest > 2 * longest + unpolled) {
      return false;
    }
    const int first = windows.edges++;
    const int second = windows.edges++;
    windows.earliest[first] = windows.earliest[p.start];
    windows.latest[first] = windows.latest[p.end];
    windows.earliest[second] = windows.earliest[p.start];
    windows.latest[second] = windows.latest[p.end];
    frame.phase[frame.count++] = DhtTimedPhase{p.start, first, 0, DHT_TIMED_UNBOUNDED};
    frame.phase[frame.count++] =
        DhtTimedPhase{first, second, highFloor, unpolled + times.countSlack[p.start]};
    frame.phase[frame.count++] = DhtTimedPhase{second, p.end, 0, DHT_TIMED_UNBOUNDED};
  }
  return frame.count == DHT_FRAME_PHASES;
}

// Whether the frame ends where the capture does, at the idle line, and no
// stall in the idle high's count may have hidden the answer's end.
inline __attribute__((always_inline)) bool dht_every_phase_in_frame(const DhtCaptureTimes &times,
                                                                    const DhtPhaseChain &frame) {
  return times.idled && !times.tailHidden && frame.phase[DHT_FRAME_PHASES - 1].end == times.phases;
}

// Stage 4a: what the frame's unstalled phases measured. False for too few
// unstalled lows. Sensors stretch the low that begins a byte (bits 8, 16,
// 24 and 32) by a fifth or so, and shorten the one after the 40 bits: the
// lows of each kind have a range of their own, where the frame has clean
// ones of that kind.
inline __attribute__((always_inline)) bool dht_measure_ranges(const DhtCaptureTimes &times,
                                                              const DhtPhaseChain &frame,
                                                              DhtFrameRanges &ranges) {
  ranges = DhtFrameRanges{};
  for (int k = dht_bit_low(0); k < DHT_PULSE_COUNT; k += 2) {
    if (dht_clean_low(times, frame.phase[k])) {
      const DhtTimedPhase &low = frame.phase[k];
      const int64_t timed = times.reading[low.end] - times.reading[low.start];
      ranges.low[dht_low_kind(k)].add(timed);
      ranges.low[DHT_LOW_ANY].add(timed);
    }
  }
  if (ranges.low[DHT_LOW_ANY].count < DHT_MIN_CLEAN_LOWS) {
    return false;
  }
  // The threshold, from the plain lows where there are enough: where a
  // stall left few lows clean, the longer ones that begin a byte would
  // weigh in it far more than their four in forty. (Widened below, both
  // ends alike: their spread stays.)
  const DhtLengthRange &byPlain =
      ranges.low[ranges.low[DHT_LOW_PLAIN].count >= DHT_MIN_KIND_PHASES ? DHT_LOW_PLAIN
                                                                        : DHT_LOW_ANY];
  ranges.lowSum = byPlain.sum;
  ranges.lowCount = byPlain.count;
  const int64_t margin = dht_share_of(times.medianLow, DHT_RANGE_MARGIN);
  // A byte's first low with none measured: up to the longest clean low.
  DhtLengthRange byteStart = ranges.low[DHT_LOW_ANY];
  byteStart.most = dht_max(byteStart.most, dht_clean_low_max(times));
  for (DhtLengthRange &range : ranges.low) {
    range.widen(margin,
                &range == &ranges.low[DHT_LOW_BYTE_START] ? byteStart : ranges.low[DHT_LOW_ANY]);
  }
  // The low after the 40 bits is never measured: no sensor's is shorter
  // than DHT_LAST_LOW_MIN of a low, nor longer than a byte's first low can
  // be. Where captured phases follow it in the frame's stead, its captured
  // end may be a spike's start: no least at all.
  DhtLengthRange &last = ranges.low[DHT_LOW_LAST];
  last = ranges.low[DHT_LOW_ANY];
  static_assert(DHT_LAST_LOW_MIN.denominator == 2, "half a low is a shift");
  last.least = dht_min(last.least, times.medianLow * DHT_LAST_LOW_MIN.numerator / 2);
  last.most = dht_max(last.most, ranges.low[DHT_LOW_BYTE_START].most);
  if (!dht_every_phase_in_frame(times, frame)) {
    last.least = 0;
  }
  // The highs whose counts are exact, by their time (which a stall within
  // the count's slack does not shorten): a 0 below the gap, a 1 above its
  // start (no 0 is longer than the gap's start; a sensor whose 1-highs are
  // about as long as its lows has its 1s inside the gap).
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const DhtTimedPhase &p = frame.phase[dht_bit_high(bit)];
    if (!dht_exact_phase(times, p)) {
      continue;
    }
    const int64_t counted = times.counted[p.start];
    const int64_t timed = times.reading[p.end] - times.reading[p.start];
    if (!ranges.clearly_zero(counted)) {
      ranges.high[1].add(timed);
    } else {
      ranges.high[0].add(timed);
    }
  }
  for (DhtLengthRange &range : ranges.high) {
    if (range.count < DHT_MIN_KIND_PHASES) {
      range.least = 0;
      range.most = DHT_TIMED_UNBOUNDED;
      range.count = 0;
    } else {
      range.widen(margin, range);
    }
  }
  // The 1-highs measured may all be the long ones (a logic analyser's
  // samples make a 65 us high 60 or 70 us, and the stalls may have left
  // only the 70s exact): the unmeasured ones reach below the shortest by as
  // much as the plain lows spread more than the measured 1-highs do.
  const DhtLengthRange &ones = ranges.high[1];
  ranges.oneReach =
      ones.count > 0 ? dht_max(0, (byPlain.most - byPlain.least) - (ones.most - ones.least)) : 0;
  return true;
}

// Stage 4b and 6: narrows the edge windows by the phases between them,
// forward along the chain and back. On a chain one pass each way is exact:
// afterwards every window holds exactly the times of its edge that fit with
// some times of all the others. False when a window is left empty: no edge
// times fit the phases' bounds.
inline __attribute__((always_inline)) bool dht_narrow_windows(const DhtPhaseChain &frame,
                                                              DhtEdgeWindows &windows) {
  for (int k = 0; k < frame.count; ++k) {
    const DhtTimedPhase &p = frame.phase[k];
    windows.earliest[p.end] =
        dht_max(windows.earliest[p.end], windows.earliest[p.start] + p.minLength);
    windows.latest[p.end] = dht_min(windows.latest[p.end], windows.latest[p.start] + p.maxLength);
  }
  for (int k = frame.count - 1; k >= 0; --k) {
    const DhtTimedPhase &p = frame.phase[k];
    windows.earliest[p.start] =
        dht_max(windows.earliest[p.start], windows.earliest[p.end] - p.maxLength);
    windows.latest[p.start] = dht_min(windows.latest[p.start], windows.latest[p.end] - p.minLength);
  }
  for (int j = 0; j < windows.edges; ++j) {
    if (windows.earliest[j] > windows.latest[j]) {
      return false;
    }
  }
  return true;
}

// Binds a phase to a range of lengths.
inline __attribute__((always_inline)) void dht_bind(DhtTimedPhase &p, const DhtLengthRange &range) {
  p.minLength = dht_max(p.minLength, range.least);
  p.maxLength = dht_min(p.maxLength, range.most);
}

// The response must not be short: its low at least DHT_RESPONSE_LOW_MIN of a
// low and its high DHT_RESPONSE_HIGH_MIN (else the capture began late, at
// the first bit).
inline __attribute__((always_inline)) bool dht_response_long_enough(const DhtCaptureTimes &times,
                                                                    const DhtPhaseChain &frame,
                                                                    const DhtEdgeWindows &windows) {
  return !dht_below(windows.longest(frame.phase[DHT_RESPONSE_LOW]), DHT_RESPONSE_LOW_MIN,
                    times.medianLow) &&
         !dht_below(windows.longest(frame.phase[DHT_RESPONSE_HIGH]), DHT_RESPONSE_HIGH_MIN,
                    times.medianLow);
}

// The 40 bits so far, and the places of the erased ones.
struct DhtDecidedBits {
  uint8_t data[5];
  int erased[DHT_MAX_ERASURES];
  int erasures;
};

// Stage 5: each bit by its high's length range against the reach of a 0 and
// of a 1 (DhtFrameRanges). False for a high that cannot be a bit (too short
// for sure, or for sure in the gap between a 0 and a 1) or for more erasures
// than the checksum can settle.
inline __attribute__((always_inline)) bool dht_decide_bits(const DhtCaptureTimes &times,
                                                           const DhtPhaseChain &frame,
                                                           const DhtEdgeWindows &windows,
                                                           const DhtFrameRanges &ranges,
                                                           DhtDecidedBits &bits) {
  bits = DhtDecidedBits{};
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const DhtTimedPhase &p = frame.phase[dht_bit_high(bit)];
    const int64_t shortest = dht_max(windows.shortest(p), p.minLength);
    const int64_t longest = dht_min(windows.longest(p), p.maxLength);
    if (dht_below(longest, DHT_DATA_HIGH_MIN, times.medianLow)) {
      return false;
    }
    // A high that may be only a 1 is a 1, one that may be only a 0 a 0, one
    // that may be either an erasure, one that may be neither no bit.
    const bool surelyNoZero = !ranges.may_be_zero(shortest);
    const bool surelyNoOne = !ranges.may_be_one(longest);
    if (surelyNoZero && surelyNoOne) {
      return false;
    }
    if (surelyNoZero) {
      bits.data[bit / 8] |= 0x80u >> (bit % 8);
    } else if (!surelyNoOne) {
      if (bits.erasures == DHT_MAX_ERASURES) {
        return false;
      }
      bits.erased[bits.erasures++] = bit;
    }
  }
  return true;
}

// Whether a stall seen in phase p's intervals, or in the one before (a
// stall in the clock read after the poll that saw p begin is counted there,
// and the polls of p begin after it), was long enough to hide a whole phase
// of the other level, `shortestOther` or longer. The pieces of a split low
// are not asked: their stall is the hidden high, and one that could have
// hidden more is never split (stage 3).
inline __attribute__((always_inline)) bool dht_may_hide(const DhtCaptureTimes &times,
                                                        const DhtTimedPhase &p,
                                                        int64_t shortestOther) {
  if (p.start > times.phases || p.end > times.phases) {
    return false;
  }
  for (int i = p.start > 0 ? p.start - 1 : 0; i < p.end; ++i) {
    if (times.stalled[i] && times.latency[i + 1] >= shortestOther) {
      return true;
    }
  }
  return false;
}

// Whether a captured phase of the frame, not merged, may be a spike by the
// captured edges' windows: it may be shorter than DHT_SPIKE_MAX of a low (a
// stall or slow polls widened its edges' windows past the merging). Such a
// frame's phases may be two more than the sensor sent: a frame that ends at
// the idle line proves no phase lost, and one that leaves captured phases
// over past its end may have taken a spike for a bit.
// Whether the polls saw captured phase i for no longer than a spike: where
// no stall touched it, its count is its length to a poll, and a spike is
// under DHT_SPIKE_MAX of a low; where one did, a real phase may have been
// cut short to anything, and a spike is one that the polls saw for a few
// microseconds at most (DHT_SPIKE_POLLED).
inline __attribute__((always_inline)) bool dht_polled_as_spike(const DhtCaptureTimes &times,
                                                               int i) {
  const int64_t polled = times.counted[i] - times.poll;
  if (!times.stalled[i] && (i == 0 || !times.stalled[i - 1])) {
    return dht_below(polled, DHT_SPIKE_MAX, times.medianLow);
  }
  return dht_below(polled, DHT_SPIKE_POLLED, times.medianLow);
}

struct DhtMaybeSpikes {
  int count;
  int phase[DHT_MAX_SPIKES];  // captured phase indices
};
// False for more than DHT_MAX_SPIKES of them with the merged ones.
inline __attribute__((always_inline)) bool dht_may_be_spikes(const DhtCaptureTimes &times,
                                                             const DhtEdgeWindows &captured,
                                                             const DhtPhaseChain &frame,
                                                             DhtMaybeSpikes &ambiguous) {
  ambiguous.count = 0;
  for (int k = 1; k < DHT_FRAME_PHASES; ++k) {
    const DhtTimedPhase &p = frame.phase[k];
    if (p.end == p.start + 1 && p.end < times.phases && dht_polled_as_spike(times, p.start) &&
        dht_below(dht_max(p.minLength, captured.shortest(p)), DHT_SPIKE_MAX, times.medianLow)) {
      if (ambiguous.count + frame.spikes >= DHT_MAX_SPIKES) {
        return false;
      }
      ambiguous.phase[ambiguous.count++] = p.start;
    }
  }
  return true;
}

// Whether captured phases are left over past the frame's end (the end of
// its last phase: a captured edge, or one made up past them).
inline __attribute__((always_inline)) bool dht_phases_left_over(const DhtCaptureTimes &times,
                                                                int frameEnd) {
  return times.idled && frameEnd < times.phases;
}

// Whether it does so with no high split out of a low.
inline __attribute__((always_inline)) bool dht_every_phase_accounted(const DhtCaptureTimes &times,
                                                                     const DhtPhaseChain &frame) {
  return frame.splits == 0 && dht_every_phase_in_frame(times, frame);
}

// The least phase k of the frame can be, of the level whose least is
// `own`: a response phase by its bound, in shifts (the low three quarters
// of a low, the high nine eighths, under its six fifths).
inline __attribute__((always_inline)) int64_t dht_phase_min(const DhtCaptureTimes &times, int k,
                                                            int64_t own) {
  static_assert(DHT_RESPONSE_LOW_MIN.numerator == 3 && DHT_RESPONSE_LOW_MIN.denominator == 4,
                "three quarters of a low");
  static_assert(9 * DHT_RESPONSE_HIGH_MIN.denominator <= 8 * DHT_RESPONSE_HIGH_MIN.numerator,
                "nine eighths of a low at most");
  if (k == DHT_RESPONSE_LOW) {
    return times.medianLow - dht_share_of(times.medianLow, DhtShare{2});
  }
  return k == DHT_RESPONSE_HIGH ? times.medianLow + dht_share_of(times.medianLow, DhtShare{3})
                                : own;
}

// The windows of `frame` narrowed from `opened` with the phases that
// `unbound(k)` names free of their bounds: how long those phases may be
// where their own bounds are what is in question. False when a window is
// left empty.
template <typename Unbound>
inline __attribute__((always_inline)) bool dht_windows_unbinding(const DhtPhaseChain &frame,
                                                                 const DhtEdgeWindows &opened,
                                                                 Unbound unbound,
                                                                 DhtEdgeWindows &windows) {
  DhtPhaseChain loose = frame;
  for (int k = 0; k < DHT_FRAME_PHASES; ++k) {
    if (unbound(k)) {
      loose.phase[k].minLength = 0;
      loose.phase[k].maxLength = DHT_TIMED_UNBOUNDED;
    }
  }
  windows = opened;
  return dht_narrow_windows(loose, windows);
}

// Stage 6: the settled bits against every time the frame has. Every high
// is bound by the range of its value, the windows narrowed again, and a
// phase in which a stall could have hidden a phase of the other level must
// be too short, for sure, to hold that phase and another of its own level.
inline __attribute__((always_inline)) bool dht_agrees_with_times(
    const DhtCaptureTimes &times, DhtPhaseChain &frame, DhtEdgeWindows &windows,
    const DhtEdgeWindows &opened, const DhtFrameRanges &ranges, const uint8_t *settled,
    const DhtMaybeSpikes &ambiguous) {
  const bool maybeSpike = ambiguous.count > 0;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const int value = (settled[bit / 8] >> (7 - bit % 8)) & 1;
    dht_bind(frame.phase[dht_bit_high(bit)], ranges.high[value]);
  }
  if (!dht_narrow_windows(frame, windows)) {
    return false;
  }
  const int64_t shortestLow = ranges.low[DHT_LOW_ANY].least;
  const int64_t shortestHigh = ranges.high[0].count > 0
                                   ? ranges.high[0].least
                                   : dht_share_of(times.medianLow, DHT_HIGH_FLOOR);
  // Every captured phase is in the frame, and the line idled after it, with
  // no high split out and no phase that may be a spike left unmerged: the
  // sensor sent that many phases, and no stall hid two (nothing but a split
  // or a spike makes up phases). Unless a stall in the last low may have
  // hidden the answer's end: there a spike before it may have made up the
  // phases it hid.
  const DhtTimedPhase &lastLow = frame.phase[DHT_FRAME_PHASES - 1];
  const bool lastLowStalled = dht_may_hide(times, lastLow, shortestHigh);
  if (dht_every_phase_accounted(times, frame) && !maybeSpike && !lastLowStalled) {
    return true;
  }
  // A phase that may be a spike, taken for a phase the sensor sent, may
  // stand in for two that a stall hid elsewhere, the count of phases
  // unchanged, and it may fill the time of the phase beside it that hid
  // them (the stall widened its edge's window). Such phases are judged by
  // windows that bind neither them nor it.
  DhtEdgeWindows judged = windows;
  const auto besideSpike = [&](int k) {
    const DhtTimedPhase &p = frame.phase[k];
    const bool hides = dht_may_hide(times, p, k % 2 != 0 ? shortestLow : shortestHigh);
    bool unbound = false;
    for (int a = 0; a < ambiguous.count; ++a) {
      const int spike = ambiguous.phase[a];
      unbound = unbound || (p.start == spike && p.end == spike + 1) ||
                (hides && (p.end == spike || p.start == spike + 1));
    }
    return unbound;
  };
  if (maybeSpike && !dht_windows_unbinding(frame, opened, besideSpike, judged)) {
    return false;
  }
  // That low is then judged unbound too, its bound being what is in
  // question.
  if (lastLowStalled) {
    DhtEdgeWindows tail;
    if (!dht_windows_unbinding(
            frame, opened, [](int k) { return k == DHT_FRAME_PHASES - 1; }, tail)) {
      return false;
    }
    judged.earliest[lastLow.start] =
        dht_min(judged.earliest[lastLow.start], tail.earliest[lastLow.start]);
    judged.latest[lastLow.end] = dht_max(judged.latest[lastLow.end], tail.latest[lastLow.end]);
  }
  for (int k = DHT_RESPONSE_LOW; k < DHT_FRAME_PHASES; ++k) {
    const DhtTimedPhase &p = frame.phase[k];
    const bool high = k % 2 != 0;
    const int64_t other = high ? shortestLow : shortestHigh;
    const int64_t own = high ? shortestHigh : shortestLow;
    // Holding a phase of the other level, p would be two of its own level
    // around it (a response phase, then the first bit's), and its polls saw
    // at least their count of its own level.
    int64_t held = other + own + dht_phase_min(times, k, own);
    if (p.end == p.start + 1 && p.end <= times.phases) {
      held = dht_max(held, other + times.counted[p.start] - times.countSlack[p.start]);
    }
    if (dht_may_hide(times, p, other) && judged.longest(p) >= held) {
      return false;
    }
  }
  return true;
}

// The frame by its edge times, with the captured phase `forced` (if not -1)
// merged as a spike: the settled bytes, or false. `ambiguous` gets the
// frame's phases that may be spikes unmerged (dht_may_be_spike).
inline __attribute__((always_inline)) bool dht_timed_frame(const DhtCaptureTimes &times, int forced,
                                                           uint8_t *settled,
                                                           DhtMaybeSpikes &ambiguous,
                                                           int &frameEnd) {
  DhtEdgeWindows windows;
  dht_open_edge_windows(times, windows);
  DhtPhaseChain merged;
  DhtPhaseChain frame;
  DhtFrameRanges ranges;
  ambiguous.count = 0;
  if (!dht_merge_spikes(times, windows, forced, merged)) {
    return false;
  }
  // A split makes up two phases: it is made only where the line idled with
  // phases missing, and the splits make the frame end exactly there (a low
  // that is only long, with the stall that made it look longer, would leave
  // phases over past the frame: a bit invented). A byte's first low is split
  // only where the plain lows' splits do not make that frame.
  const DhtEdgeWindows captured = windows;
  const auto splitFits = [&](bool byteStarts) {
    windows = captured;
    return dht_split_hidden_highs(times, merged, byteStarts, windows, frame) &&
           ((dht_every_phase_in_frame(times, frame) && (!byteStarts || !times.tailMayBeHidden)) ||
            (!byteStarts && (frame.splits == 0 || !times.idled)));
  };
  if (!splitFits(false) && !splitFits(true)) {
    return false;
  }
  const DhtEdgeWindows opened = windows;
  frameEnd = frame.phase[DHT_FRAME_PHASES - 1].end;
  if (!dht_may_be_spikes(times, captured, frame, ambiguous) ||
      !dht_measure_ranges(times, frame, ranges)) {
    return false;
  }
  for (int k = dht_bit_low(0); k < DHT_FRAME_PHASES; k += 2) {
    dht_bind(frame.phase[k], ranges.low[dht_low_kind(k)]);
  }
  if (!dht_narrow_windows(frame, windows) || !dht_response_long_enough(times, frame, windows)) {
    return false;
  }
  DhtDecidedBits bits;
  return dht_decide_bits(times, frame, windows, ranges, bits) &&
         dht_settle_erasures(bits.data, bits.erased, bits.erasures, settled) == 1 &&
         dht_agrees_with_times(times, frame, windows, opened, ranges, settled, ambiguous);
}

// Decodes the capture by its edge times. DHT_READ_OK with the values, or
// DHT_READ_CHECKSUM (outputs untouched). Where a phase may be a spike that
// was not merged, the frame with it merged is decoded too: the frame is
// taken only if that one fails every check, or reads the same.
inline __attribute__((always_inline)) int dht_decode_timed(int type, const DhtCaptureTimes &times,
                                                           float *humidity, float *temperature) {
  uint8_t settled[5] = {};
  DhtMaybeSpikes ambiguous;
  int frameEnd = 0;
  if (!dht_timed_frame(times, -1, settled, ambiguous, frameEnd)) {
    return DHT_READ_CHECKSUM;
  }
  // Phases left over past the frame, or an end that a stall may have
  // hidden: the frame may have taken a spike for a bit, and its tail lies
  // among them or in the stall; only the same bytes with the spike merged
  // clear it.
  const bool leftOver = dht_phases_left_over(times, frameEnd);
  for (int a = 0; a < ambiguous.count; ++a) {
    uint8_t other[5] = {};
    DhtMaybeSpikes ignored;
    int ignoredEnd = 0;
    if (dht_timed_frame(times, ambiguous.phase[a], other, ignored, ignoredEnd)) {
      for (int b = 0; b < 5; ++b) {
        if (other[b] != settled[b]) {
          return DHT_READ_CHECKSUM;
        }
      }
    } else if (leftOver || times.tailHidden) {
      return DHT_READ_CHECKSUM;
    }
  }
  return dht_accept_bytes(type, settled, humidity, temperature);
}

#endif
