/*
 * Makes up one sensor answer from a seed, and judges how the library reads it. search_answer draws
 * the type, the frame, the run lengths, the board profile, the spikes and the stalls, in that
 * order, from a single generator. Adding, removing or moving a draw therefore changes what the
 * seeds give, including those already noted down. read_search_answer then puts the runs on a
 * simulated line, reads them through the capture model under the drawn stalls, and compares the
 * values with those of the frame that was sent.
 */
#include "search_answers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "dht_decode.h"

namespace dhttest {

namespace {

using simboard::Stall;

// Times here are in nanoseconds, held as doubles until the answer is complete; multiplying by US
// turns microseconds into them.
constexpr double US = 1000.0;
// How long the line stays high after the last run. print_row in search_benchmark.cpp writes the
// same number out, so the two must change together.
constexpr uint64_t IDLE_NS = 1000000;

// The one source of randomness for an answer. It is passed by reference throughout, since a copy
// would repeat the same draws.
struct Draw {
  std::mt19937_64 rng;
  explicit Draw(uint64_t seed) : rng(seed) {}
  double real(double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(rng);
  }
  // Both ends can come up, unlike in real(), whose upper end is excluded.
  uint64_t whole(uint64_t from, uint64_t to) {
    return std::uniform_int_distribution<uint64_t>(from, to)(rng);
  }
  bool chance(double p) { return real(0.0, 1.0) < p; }
};

// Bits count in the order they are sent, the top bit of byte 0 first: bit 10 is in byte 1, shifted
// down by 7 - 2 = 5.
bool bit_set(const simboard::DhtBytes &bytes, int bit) {
  return ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
}

// Asks the library itself, so that a drawn frame is one its decoder would accept, checksum and
// value ranges included.
bool is_reading(int type, const simboard::DhtBytes &bytes) {
  uint8_t copy[5] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
  float humidity = 0.0f;
  float temperature = 0.0f;
  return dht_accept_bytes(type, copy, &humidity, &temperature) == DHT_READ_OK;
}

// A frame of values the type can send; with `slip`, one whose shift by a
// bit (a bit lost at the front or the back, the other end filled either
// way) is a frame of such values too, checksum and all.
simboard::DhtBytes draw_bytes(Draw &draw, int type, bool slip) {
  for (;;) {
    simboard::DhtBytes b;
    if (type == simboard::DHT22) {
      // Humidity and temperature are in tenths, high byte first. The mask 0x83 keeps the sign bit
      // and two bits of magnitude, so both reach 1023 at most; what lies beyond the sensor's range
      // is drawn again below.
      b = simboard::with_checksum(static_cast<uint8_t>(draw.whole(0, 3)),
                                  static_cast<uint8_t>(draw.whole(0, 255)),
                                  static_cast<uint8_t>(draw.whole(0, 255) & 0x83),
                                  static_cast<uint8_t>(draw.whole(0, 255)));
    } else {
      b = simboard::with_checksum(static_cast<uint8_t>(draw.whole(10, 95)),
                                  static_cast<uint8_t>(draw.chance(0.3) ? draw.whole(0, 9) : 0),
                                  static_cast<uint8_t>(draw.whole(0, 50)),
                                  static_cast<uint8_t>(draw.chance(0.3) ? draw.whole(0, 9) : 0));
    }
    if (!is_reading(type, b)) {
      continue;
    }
    if (!slip) {
      return b;
    }
    // Packs the frame into the low 40 bits, first byte on top, so that a slip by one bit is a
    // plain shift.
    uint64_t frame = 0;
    for (const uint8_t byte : b) {
      frame = (frame << 8) | byte;
    }
    const bool right = draw.chance(0.5);
    // Only one filling of the free end is tried for a frame. For example 02 8C 01 5F EE moved left
    // with a 0 gives 05 18 02 BF DC, whose first four bytes add up to DE, not DC: the frame is
    // dropped and another drawn.
    const uint64_t shifted = right ? (frame >> 1) | (draw.whole(0, 1) << 39)
                                   : ((frame << 1) & 0xffffffffffULL) | draw.whole(0, 1);
    simboard::DhtBytes s;
    for (int i = 0; i < 5; ++i) {
      s[i] = static_cast<uint8_t>(shifted >> (32 - 8 * i));
    }
    // A frame that the shift leaves unchanged would not show a slip, so it does not count.
    if (s != b && is_reading(type, s)) {
      return b;
    }
  }
}

// Expects the 84 runs as draw_runs lays them out: pull-up, response low, response high, then a low
// at 3 + 2n and a high at 4 + 2n for bit n, and the final low. It must run before add_spike, which
// moves these positions. With a mean low of 50 us, a 1 needs a high of at least 50 us and a 0 at
// most 37.5 us.
bool within_model(const std::vector<double> &runs, const simboard::DhtBytes &bytes) {
  double meanLow = 0.0;
  for (int bit = 0; bit < 40; ++bit) {
    meanLow += runs[3 + 2 * bit];
  }
  meanLow /= 40.0;
  for (int bit = 0; bit < 40; ++bit) {
    const double high = runs[4 + 2 * bit];
    if (bit_set(bytes, bit) ? high < SEARCH_ONE_HIGH_MIN * meanLow
                            : high > SEARCH_ZERO_HIGH_MAX * meanLow) {
      return false;
    }
  }
  return true;
}

// A sensor's runs: datasheet-wide timing and past it, drifting across the
// answer, jittered, its byte's first lows stretched, or as a coarse logic
// analyser records it; drawn again until within the model.
std::vector<double> draw_runs(Draw &draw, const simboard::DhtBytes &bytes, std::string &what) {
  for (;;) {
    const double low = draw.real(45, 65) * US;
    const double zero = draw.real(22, 30) * US;
    const double one = draw.real(65, 80) * US;
    const double responseLow = draw.real(75, 90) * US;
    const double responseHigh = draw.real(75, 90) * US;
    const double finalLow = draw.chance(0.5) ? draw.real(45, 65) * US : low * draw.real(0.7, 1.0);
    const double drift = draw.chance(0.5) ? draw.real(-0.2, 0.2) : 0.0;
    const double jitter = draw.chance(0.4) ? draw.real(0, 4) * US : 0.0;
    const double stretch = draw.chance(0.4) ? draw.real(0, 12) * US : 0.0;
    std::vector<double> runs = {draw.real(15, 40) * US, responseLow, responseHigh};
    for (int bit = 0; bit < 40; ++bit) {
      // The drift grows evenly from nothing at bit 0 to its full value at bit 39: at +0.2, a low
      // of 50 us has become 60 us by the last bit.
      const double f = 1.0 + drift * bit / 39.0;
      runs.push_back((low + (bit % 8 == 0 ? stretch : 0.0)) * f + draw.real(-jitter, jitter));
      runs.push_back((bit_set(bytes, bit) ? one : zero) * f + draw.real(-jitter, jitter));
    }
    runs.push_back(finalLow * (1.0 + drift) + draw.real(-jitter, jitter));
    for (double &run : runs) {
      run = std::max(run, US);
    }
    char words[160];
    snprintf(words, sizeof words,
             "low %.1f, 0 %.1f, 1 %.1f, response %.1f/%.1f, final %.1f us, drift %+.2f, "
             "jitter %.1f us, byte stretch %.1f us",
             low / US, zero / US, one / US, responseLow / US, responseHigh / US, finalLow / US,
             drift, jitter / US, stretch / US);
    what = words;
    if (draw.chance(0.3)) {
      // Every edge moved to the next sample.
      const double period = draw.chance(0.5) ? 10 * US : 4 * US;
      const double phase = draw.real(0, period);
      // `edge` adds up the unrounded runs, so rounding does not build up. With a period of 10 us
      // and a phase of 3 us, an edge at 25 us is recorded at 33 us.
      double edge = 0.0;
      double previous = 0.0;
      for (double &run : runs) {
        edge += run;
        const double sampled = std::ceil((edge - phase) / period) * period + phase;
        run = std::max(sampled - previous, period);
        previous = sampled;
      }
      what += period == 10 * US ? ", sampled at 100 kHz" : ", sampled at 250 kHz";
    }
    // Drift, jitter and sampling can each push a high across its bound. The whole timing is then
    // drawn again, and `what` is overwritten with it.
    if (within_model(runs, bytes)) {
      return runs;
    }
  }
}

// A spike of the other level, `ns` long, `at` into run `i`.
void add_spike(std::vector<double> &runs, size_t i, double at, double ns, std::string &what) {
  const double run = runs[i];
  // At least 200 ns of the run must remain on both sides; otherwise no spike is added, and the
  // description does not mention one.
  if (at < 200 || at + ns >= run - 200) {
    return;
  }
  // One run becomes three of the same total: 50000 ns with a 1500 ns spike at 20000 becomes 20000,
  // 1500 and 28500. Inserting two keeps the levels alternating for all the runs after it.
  runs[i] = at;
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, {ns, run - at - ns});
  char words[64];
  snprintf(words, sizeof words, ", a %.2f us spike %.1f us into run %zu", ns / US, at / US, i);
  what += words;
}

}  // namespace

SearchAnswer search_answer(uint64_t seed) {
  Draw draw(seed);
  SearchAnswer answer;
  answer.type = draw.chance(0.5) ? simboard::DHT11 : simboard::DHT22;
  answer.bytes = draw_bytes(draw, answer.type, draw.chance(0.5));
  std::vector<double> runs = draw_runs(draw, answer.bytes, answer.what);

  const simboard::BoardProfile &board = simboard::BOARD_PROFILES[draw.whole(0, 2)];
  answer.profile.clock = board.clock;
  // Drawn evenly on a logarithmic scale, so that short periods come up as often as long ones: 5 to
  // 50 ns is as likely as 50 to 500 ns.
  answer.profile.pollPeriodNs =
      draw.chance(0.4)
          ? board.pollPeriodNs
          : static_cast<uint64_t>(std::exp(draw.real(std::log(5.0), std::log(4000.0))));
  answer.what += std::string(", ") + board.name + " clock, poll " +
                 std::to_string(answer.profile.pollPeriodNs) + " ns";

  const int spikes = draw.chance(0.6) ? static_cast<int>(draw.whole(1, 3)) : 0;
  for (int k = 0; k < spikes; ++k) {
    // Taken anew for each spike, as the one before may have added two runs.
    const size_t last = runs.size() - 1;
    const uint64_t where = draw.whole(0, 5);
    // The response and the final low are picked more often than their share; the pull-up, run 0,
    // is left out.
    const size_t i = where == 0 ? draw.whole(1, 2) : where == 1 ? last : draw.whole(1, last);
    const double ns = draw.chance(0.5) ? draw.real(100, 1500) : draw.real(1500, 4000);
    // The upper bound is held at 300 or more so that the range is never reversed; a spike that
    // does not fit its run is turned away by add_spike.
    add_spike(runs, i, draw.real(300, std::max(300.0, runs[i] - 300 - ns)), ns, answer.what);
  }

  // edges[i] is the end of run i, counted from the start of the waveform, as the stall times are.
  std::vector<double> edges;
  double t = 0.0;
  for (const double run : runs) {
    t += run;
    edges.push_back(t);
  }
  std::vector<Stall> stalls;
  const int placed = static_cast<int>(draw.whole(0, 3));
  for (int k = 0; k < placed; ++k) {
    const double ns = draw.chance(0.5) ? draw.real(0.5, 40) * US : draw.real(40, 160) * US;
    // Leaves out the last edge, where the final low ends.
    const double edge = edges[draw.whole(0, edges.size() - 2)];
    const double polls = static_cast<double>(answer.profile.pollPeriodNs * draw.whole(0, 3)) *
                         (draw.chance(0.5) ? 1 : -1);
    double at = 0.0;
    switch (draw.whole(0, 4)) {
      case 0:  // starting at an edge
        at = edge + polls;
        break;
      case 1:  // ending at one
        at = edge - ns + polls;
        break;
      case 2:  // starting just after one
        at = edge + draw.real(0, 2) * US;
        break;
      case 3:  // ending just before one
        at = edge - ns - draw.real(0, 3) * US;
        break;
      default:
        at = draw.real(0, edges.back());
        break;
    }
    // A start before the waveform is moved to 0 with its length kept.
    stalls.push_back(Stall{static_cast<uint64_t>(std::max(at, 0.0)), static_cast<uint64_t>(ns)});
  }
  if (draw.chance(0.2)) {
    const double period = draw.chance(0.5) ? 100 * US : 125 * US;
    const double ns = draw.real(2, 12) * US;
    for (double at = draw.real(0, period); at < edges.back() + 200 * US; at += period) {
      stalls.push_back(Stall{static_cast<uint64_t>(at), static_cast<uint64_t>(ns)});
    }
    answer.what += ", a background of stalls";
  }
  // Merging looks only at the last stall kept, which is enough once they are in order of their
  // start.
  std::sort(stalls.begin(), stalls.end(),
            [](const Stall &a, const Stall &b) { return a.atNs < b.atNs; });
  for (const Stall &stall : stalls) {
    if (!answer.stalls.empty() &&
        stall.atNs <= answer.stalls.back().atNs + answer.stalls.back().ns) {
      Stall &before = answer.stalls.back();
      // Stalls that overlap or touch become one, up to the later end: 50 ns at 100 and 80 ns at
      // 120 become 100 ns at 100.
      before.ns = std::max(before.atNs + before.ns, stall.atNs + stall.ns) - before.atNs;
    } else {
      answer.stalls.push_back(stall);
    }
  }
  for (const double run : runs) {
    answer.runsNs.push_back(static_cast<uint64_t>(run));
  }
  return answer;
}

// The last run is a low, with or without spikes, so the high added here carries on the
// alternation.
simboard::Waveform search_waveform(const SearchAnswer &answer) {
  simboard::Waveform wave = waveform_of_runs(answer.runsNs);
  wave.add(true, IDLE_NS);
  return wave;
}

SearchOutcome read_search_answer(const SearchAnswer &answer) {
  const ModelReading read =
      read_by_model(answer.type, search_waveform(answer), answer.profile, answer.stalls);
  if (read.status != DHT_READ_OK) {
    return SearchOutcome::Refused;
  }
  uint8_t sent[5] = {answer.bytes[0], answer.bytes[1], answer.bytes[2], answer.bytes[3],
                     answer.bytes[4]};
  float sentHumidity = 0.0f;
  float sentTemperature = 0.0f;
  // The status needs no check, since draw_bytes returns only frames that this call accepts. Both
  // sides come from the same library, so the floats can be compared exactly.
  dht_accept_bytes(answer.type, sent, &sentHumidity, &sentTemperature);
  return read.humidity == sentHumidity && read.temperature == sentTemperature
             ? SearchOutcome::Right
             : SearchOutcome::Wrong;
}

}  // namespace dhttest
