/*
 * Turns one sensor answer into lists of stall plans, each with a text saying where its stalls lie.
 * The placement builders check the answer with whole, find times with run_start_ns, compute a
 * start that may be negative, and let add_stall cut it at the release. The families with two
 * stalls build a plan for each and join them with stall_mix. on_background takes a finished list
 * and lays periodic stalls under every entry. Nothing is kept between calls, so the same arguments
 * give the same placements in the same order.
 */
#include "adversarial_stalls.h"

#include <stdio.h>

#include "stall_plans.h"

namespace simboard {

namespace {

// A third of a microsecond: under a poll of the Pi 5, a few of a Pi 1's.
constexpr uint64_t NEAR_NS = 333;
// Clear of the edge by two polls or more on every board.
constexpr uint64_t CLEAR_NS = 2000;
// How far inside a high a stall placed at its rise or its fall lies.
constexpr int64_t INSIDE_NS = 1000;
// Signed copies, because the placements subtract from an edge's time and may go below zero, where
// unsigned arithmetic would wrap to a huge start.
constexpr int64_t NEAR = static_cast<int64_t>(NEAR_NS);
constexpr int64_t CLEAR = static_cast<int64_t>(CLEAR_NS);
// The runs a whole transmission has, the pull-up and the low after the bits
// included.
constexpr size_t WHOLE_ANSWER_RUNS = FINAL_LOW_RUN + 1;
constexpr int DATA_BITS = 40;

// The builders index runs up to 83 without further checks, so each must return early when this is
// false. Run 0 must be high because the run numbers count from the pull-up; an answer starting
// with the response low would shift every name and position by one.
bool whole(const Waveform &answer) { return answer.size() >= WHOLE_ANSWER_RUNS && answer[0].high; }

// "90 us", "2459.934 us": exact, so that a placement can be made again.
std::string us(uint64_t ns) {
  char text[32];
  if (ns % 1000 == 0) {
    snprintf(text, sizeof text, "%llu us", static_cast<unsigned long long>(ns / 1000));
  } else {
    snprintf(text, sizeof text, "%.3f us", static_cast<double>(ns) / 1000.0);
  }
  return text;
}

// A stall at `atNs` (which may lie before the release: it is cut there).
void add_stall(std::vector<Stall> &plan, int64_t atNs, uint64_t ns) {
  // A start before the release loses the part that lies before it, so the end stays where it was
  // asked for: 20 us at -5 us becomes 15 us at 0. A stall that would end at or before the release
  // adds nothing.
  if (atNs < 0) {
    const uint64_t before = static_cast<uint64_t>(-atNs);
    if (before >= ns) {
      return;
    }
    plan.push_back(Stall{0, ns - before});
    return;
  }
  plan.push_back(Stall{static_cast<uint64_t>(atNs), ns});
}

// The placement is returned even when add_stall drops the stall, so a list may hold entries with
// an empty plan.
PlacedStalls one(const std::string &where, int64_t atNs, uint64_t ns) {
  PlacedStalls placed = {where, {}};
  add_stall(placed.stalls, atNs, ns);
  return placed;
}

int64_t signed_ns(uint64_t ns) { return static_cast<int64_t>(ns); }

// Where a stall of `ns` begins in run `run` at each offset of the highs'
// family: just after its start, centred, ending just before its end.
struct Offset {
  const char *name;
  int64_t (*at)(int64_t start, int64_t length, int64_t ns);
};
// For a 70 us high and a 40 us stall the starts are 1, 15 and 29 us after the rise. A stall longer
// than the high gets a negative centring offset and spills over both ends equally.
constexpr Offset HIGH_OFFSETS[] = {
    {"just after its rise", [](int64_t start, int64_t, int64_t) { return start + INSIDE_NS; }},
    {"centred in it",
     [](int64_t start, int64_t length, int64_t ns) { return start + (length - ns) / 2; }},
    {"ending just before its fall",
     [](int64_t start, int64_t length, int64_t ns) { return start + length - ns - INSIDE_NS; }},
};

}  // namespace

// Adds up the runs before the one asked for: with runs of 30, 80 and 80 us, run 2 starts at 110
// us. An index past the last run gives the whole length, which is how callers get the end of the
// final low from run 84.
uint64_t run_start_ns(const Waveform &answer, size_t run) {
  uint64_t at = 0;
  for (size_t i = 0; i < run && i < answer.size(); ++i) {
    at += answer[i].ns;
  }
  return at;
}

std::string run_name(size_t run) {
  if (run == 0) {
    return "pull-up";
  }
  if (run == RESPONSE_LOW_RUN || run == RESPONSE_LOW_RUN + 1) {
    return run == RESPONSE_LOW_RUN ? "response low" : "response high";
  }
  if (run < FINAL_LOW_RUN) {
    // Lows have odd run numbers and highs even ones, so after taking off 3 the remainder tells
    // them apart: run 17 is bit 7's low and run 18 its high.
    return "bit " + std::to_string((run - 3) / 2) + ((run - 3) % 2 == 0 ? " low" : " high");
  }
  return run == FINAL_LOW_RUN ? "final low" : "run " + std::to_string(run);
}

bool bit_is_one(const DhtBytes &bytes, int bit) {
  // Bits count from the top of each byte, so bit 10 is in byte 1, shifted down by 5.
  return ((bytes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1) != 0;
}

std::string describe_stalls(const std::vector<Stall> &stalls) {
  constexpr size_t SHOWN = 3;
  std::string text = std::to_string(stalls.size()) + (stalls.size() == 1 ? " stall" : " stalls");
  for (size_t i = 0; i < stalls.size() && i < SHOWN; ++i) {
    text += (i == 0 ? ": " : ", ") + us(stalls[i].ns) + " at " + us(stalls[i].atNs);
  }
  return stalls.size() > SHOWN ? text + ", ..." : text;
}

std::vector<PlacedStalls> stalls_across_edges(const Waveform &answer,
                                              const std::vector<uint64_t> &durationsNs) {
  std::vector<PlacedStalls> placements;
  if (!whole(answer)) {
    return placements;
  }
  // The edge into run `run`; the last one is the rise after the final low.
  for (size_t run = RESPONSE_LOW_RUN; run <= WHOLE_ANSWER_RUNS; ++run) {
    // Signed, since a long stall placed around the first edges can start before the release.
    const int64_t edge = signed_ns(run_start_ns(answer, run));
    const std::string into = run == WHOLE_ANSWER_RUNS ? "the rise after the final low"
                                                      : "the edge into the " + run_name(run);
    for (const uint64_t ns : durationsNs) {
      const int64_t d = signed_ns(ns);
      const std::string stall = us(ns) + " ";
      placements.push_back(one(stall + "centred on " + into, edge - d / 2, ns));
      placements.push_back(one(stall + "from just before " + into, edge - NEAR, ns));
      placements.push_back(one(stall + "from just after " + into, edge + NEAR, ns));
      // From here on the end is fixed and the start follows from it. For an edge at 190 us and a
      // 40 us stall, this one starts at 148 us and ends at 188 us.
      placements.push_back(one(stall + "ending 2 us before " + into, edge - d - CLEAR, ns));
      placements.push_back(one(stall + "ending just before " + into, edge - d - NEAR, ns));
      placements.push_back(one(stall + "ending just after " + into, edge - d + NEAR, ns));
      placements.push_back(one(stall + "ending 2 us after " + into, edge - d + CLEAR, ns));
    }
  }
  return placements;
}

std::vector<PlacedStalls> stalls_sliding_across(const Waveform &answer,
                                                const std::vector<uint64_t> &durationsNs,
                                                uint64_t stepNs) {
  std::vector<PlacedStalls> placements;
  // A zero step would never advance the loop below.
  if (!whole(answer) || stepNs == 0) {
    return placements;
  }
  const uint64_t first = run_start_ns(answer, RESPONSE_LOW_RUN);
  const uint64_t last = run_start_ns(answer, WHOLE_ANSWER_RUNS);
  for (const uint64_t ns : durationsNs) {
    // The first stall ends just as the response begins, or starts at the release if it is longer
    // than the pull-up. With a 30 us pull-up, a 10 us stall starts at 20 us and a 40 us one at 0;
    // taking the smaller value keeps the unsigned subtraction from wrapping.
    for (uint64_t at = first - (first < ns ? first : ns); at < last; at += stepNs) {
      placements.push_back(one(us(ns) + " from " + us(at), signed_ns(at), ns));
    }
  }
  return placements;
}

std::vector<PlacedStalls> stalls_inside_one_highs(const Waveform &answer, const DhtBytes &bytes,
                                                  const std::vector<uint64_t> &durationsNs) {
  std::vector<PlacedStalls> placements;
  if (!whole(answer)) {
    return placements;
  }
  for (int bit = 0; bit < DATA_BITS; ++bit) {
    if (!bit_is_one(bytes, bit)) {
      continue;
    }
    const size_t run = bit_high_run(bit);
    const int64_t start = signed_ns(run_start_ns(answer, run));
    const int64_t length = signed_ns(answer[run].ns);
    for (const uint64_t ns : durationsNs) {
      for (const Offset &offset : HIGH_OFFSETS) {
        placements.push_back(one(us(ns) + " in the " + run_name(run) + ", " + offset.name,
                                 offset.at(start, length, signed_ns(ns)), ns));
      }
    }
  }
  return placements;
}

std::vector<PlacedStalls> stalls_hiding_phases(const Waveform &answer) {
  struct Margins {
    uint64_t beforeNs;
    uint64_t afterNs;
  };
  // Even and lopsided margins both occur, so the thread comes back a third of a microsecond, 2 us,
  // 20 us or 30 us after the hidden part.
  constexpr Margins MARGINS[] = {
      {NEAR_NS, NEAR_NS}, {CLEAR_NS, CLEAR_NS}, {NEAR_NS, 20000}, {20000, NEAR_NS}, {30000, 30000}};
  std::vector<PlacedStalls> placements;
  if (!whole(answer)) {
    return placements;
  }
  const auto hide = [&](const std::string &what, size_t firstRun, size_t lastRun) {
    const uint64_t start = run_start_ns(answer, firstRun);
    const uint64_t end = run_start_ns(answer, lastRun + 1);
    for (const Margins &m : MARGINS) {
      // The length counts both margins from the uncut start. If the front margin reaches past the
      // release, add_stall shortens the stall by the same amount and its end does not move.
      placements.push_back(one("hiding the " + what + ", from " + us(m.beforeNs) + " before to " +
                                   us(m.afterNs) + " after it",
                               signed_ns(start) - signed_ns(m.beforeNs),
                               end - start + m.beforeNs + m.afterNs));
    }
  };
  for (size_t run = RESPONSE_LOW_RUN; run <= FINAL_LOW_RUN; ++run) {
    hide(run_name(run), run, run);
  }
  for (int bit = 0; bit < DATA_BITS; ++bit) {
    hide("whole bit " + std::to_string(bit), bit_low_run(bit), bit_high_run(bit));
  }
  return placements;
}

std::vector<PlacedStalls> two_stalls_in_one_byte(const Waveform &answer,
                                                 const std::vector<uint64_t> &durationsNs) {
  std::vector<PlacedStalls> placements;
  if (!whole(answer)) {
    return placements;
  }
  constexpr size_t PHASES_PER_BYTE = 16;
  for (int byte = 0; byte < DATA_BITS / 8; ++byte) {
    // A byte's 16 phases are consecutive runs, a low and a high for each bit: byte 1 covers runs
    // 19 to 34. Taking q above p gives each pair once, 120 a byte for each duration.
    const size_t first = bit_low_run(8 * byte);
    for (size_t p = first; p < first + PHASES_PER_BYTE; ++p) {
      for (size_t q = p + 1; q < first + PHASES_PER_BYTE; ++q) {
        for (const uint64_t ns : durationsNs) {
          const int64_t d = signed_ns(ns);
          std::vector<Stall> a;
          std::vector<Stall> b;
          // Centring may give a start before the phase when the stall is longer than it; two such
          // stalls in neighbouring phases can then overlap.
          add_stall(a, signed_ns(run_start_ns(answer, p)) + (signed_ns(answer[p].ns) - d) / 2, ns);
          add_stall(b, signed_ns(run_start_ns(answer, q)) + (signed_ns(answer[q].ns) - d) / 2, ns);
          placements.push_back(
              PlacedStalls{us(ns) + " centred in the " + run_name(p) + " and in the " + run_name(q),
                           stall_mix(a, b)});
        }
      }
    }
  }
  return placements;
}

std::vector<std::pair<int, int>> checksum_keeping_pairs(const DhtBytes &bytes) {
  std::vector<std::pair<int, int>> pairs;
  for (int first = 0; first < DATA_BITS; ++first) {
    for (int second = first + 1; second < DATA_BITS; ++second) {
      if (!bit_is_one(bytes, first) || !bit_is_one(bytes, second)) {
        continue;
      }
      // Both bits are cleared in a copy, the way a reader that took two 1s for 0s would see the
      // frame. Either bit may belong to the checksum byte itself.
      DhtBytes read = bytes;
      read[static_cast<size_t>(first / 8)] &= static_cast<uint8_t>(~(0x80u >> (first % 8)));
      read[static_cast<size_t>(second / 8)] &= static_cast<uint8_t>(~(0x80u >> (second % 8)));
      // The DHT checksum is the low byte of the sum of the four data bytes. Clearing the top bits
      // of two data bytes takes off 128 + 128 = 256, which leaves it unchanged; clearing a data
      // bit and the checksum bit of equal weight lowers both sides alike.
      if (with_checksum(read[0], read[1], read[2], read[3])[4] == read[4]) {
        pairs.emplace_back(first, second);
      }
    }
  }
  return pairs;
}

std::vector<PlacedStalls> stalls_in_checksum_keeping_pairs(
    const Waveform &answer, const DhtBytes &bytes, const std::vector<uint64_t> &durationsNs) {
  std::vector<PlacedStalls> placements;
  if (!whole(answer)) {
    return placements;
  }
  for (const std::pair<int, int> &pair : checksum_keeping_pairs(bytes)) {
    const size_t runs[2] = {bit_high_run(pair.first), bit_high_run(pair.second)};
    for (const uint64_t ns : durationsNs) {
      // Both highs go through all three offsets independently, which makes nine placements for
      // each pair and duration.
      for (const Offset &first : HIGH_OFFSETS) {
        for (const Offset &second : HIGH_OFFSETS) {
          std::vector<Stall> a;
          std::vector<Stall> b;
          add_stall(a,
                    first.at(signed_ns(run_start_ns(answer, runs[0])),
                             signed_ns(answer[runs[0]].ns), signed_ns(ns)),
                    ns);
          add_stall(b,
                    second.at(signed_ns(run_start_ns(answer, runs[1])),
                              signed_ns(answer[runs[1]].ns), signed_ns(ns)),
                    ns);
          placements.push_back(PlacedStalls{us(ns) + " in the " + run_name(runs[0]) + ", " +
                                                first.name + ", and in the " + run_name(runs[1]) +
                                                ", " + second.name,
                                            stall_mix(a, b)});
        }
      }
    }
  }
  return placements;
}

std::vector<PlacedStalls> on_background(const std::vector<PlacedStalls> &placements,
                                        uint64_t periodNs, uint64_t ns, uint64_t untilNs) {
  constexpr uint64_t PHASE_STEP_NS = 7000;
  std::vector<PlacedStalls> layered;
  layered.reserve(placements.size());
  for (size_t k = 0; k < placements.size(); ++k) {
    // The period must not be zero, as it divides here. With a 50 us period the phases run 0, 7, 14
    // and so on to 49 us, then 6 us, and all 50 whole-microsecond phases come up before one
    // repeats.
    const uint64_t phase = (k * PHASE_STEP_NS) % periodNs;
    layered.push_back(PlacedStalls{
        placements[k].where + ", on " + us(ns) + " every " + us(periodNs) + " from " + us(phase),
        stall_mix(placements[k].stalls, stall_every(periodNs, phase, ns, untilNs))});
  }
  return layered;
}

}  // namespace simboard
