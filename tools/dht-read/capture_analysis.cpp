#include "capture_analysis.h"

#include <algorithm>

#include "dht_counts.h"

namespace dhtread {
namespace {

// The phases whose lengths the clock gives: those that ended with an edge,
// and a low that lasted the poll limit.
int timed_phases(const pi_dht_capture &capture) {
  int phases = capture.phases;
  if (capture.ended == DHT_CAPTURE_AT_LIMIT && capture.wait_polls < DHT_COUNT_LIMIT &&
      phases < DHT_CAPTURE_MAX_PHASES) {
    ++phases;
  }
  return phases;
}

double ticks_us(const pi_dht_capture &capture, uint32_t from, uint32_t to) {
  return static_cast<double>(to - from) * 1e6 / static_cast<double>(capture.clock_hz);
}

}  // namespace

double CaptureAnalysis::longest_stall_us() const {
  double longest = 0.0;
  for (const SeenStall &stall : stalls) {
    longest = std::max(longest, stall.us);
  }
  return longest;
}

CaptureAnalysis analyse_capture(const pi_dht_capture &capture) {
  CaptureAnalysis a;
  if (capture.ended == DHT_CAPTURE_NOT_MADE || capture.clock_hz == 0) {
    return a;
  }
  a.answered = capture.wait_polls < DHT_COUNT_LIMIT;
  const int phases = timed_phases(capture);
  a.heldLow = capture.ended == DHT_CAPTURE_AT_LIMIT && a.answered;
  // Each interval runs from the reading after the poll that ended the phase
  // before to the reading after the poll that ended it: its count and one.
  std::vector<double> perPoll;
  std::vector<double> polls;
  const double waitUs = ticks_us(capture, capture.edges[0], capture.edges[1]);
  const double waitPolls = static_cast<double>(capture.wait_polls) + 1.0;
  for (int i = 0; i < phases; ++i) {
    const double us = ticks_us(capture, capture.edges[i + 1], capture.edges[i + 2]);
    a.phaseUs.push_back(us);
    polls.push_back(static_cast<double>(capture.counts[i]) + 1.0);
    perPoll.push_back(us * 1000.0 / polls.back());
  }
  if (perPoll.empty()) {
    perPoll.push_back(waitUs * 1000.0 / waitPolls);
  }
  std::nth_element(perPoll.begin(), perPoll.begin() + static_cast<long>(perPoll.size() / 2),
                   perPoll.end());
  a.pollNs = perPoll[perPoll.size() / 2];
  const auto stallIn = [&](int phase, double us, double phasePolls) {
    const double accounted = phasePolls * a.pollNs / 1000.0;
    const double excess = us - accounted;
    if (excess > STALL_FLOOR_US + STALL_PHASE_SHARE * accounted) {
      a.stalls.push_back(SeenStall{phase, excess});
    }
  };
  if (a.answered) {
    stallIn(-1, waitUs, waitPolls);
  }
  for (int i = 0; i < phases; ++i) {
    stallIn(i, a.phaseUs[static_cast<size_t>(i)], polls[static_cast<size_t>(i)]);
  }
  // The high that ended the capture, counted to its limit: a stall there
  // (the thread stopped until after the answer) shows only here.
  if (capture.ended == DHT_CAPTURE_IDLED && capture.idle_polls != 0 &&
      phases < DHT_CAPTURE_MAX_PHASES) {
    stallIn(phases, ticks_us(capture, capture.edges[phases + 1], capture.edges[phases + 2]),
            static_cast<double>(capture.idle_polls));
  }
  return a;
}

std::string phase_name(int phase) {
  if (phase < 0) {
    return "the wait for the answer";
  }
  const char *level = phase % 2 == 0 ? "low" : "high";
  if (phase <= DHT_RESPONSE_HIGH) {
    return std::string("the response's ") + level;
  }
  const int bit = (phase - 2) / 2;
  if (bit >= DHT_DATA_BITS) {
    return phase == DHT_PULSE_COUNT ? "the low after the last bit" : "a phase after the answer";
  }
  return "bit " + std::to_string(bit) + "'s " + level;
}

void SensorTiming::add(const CaptureAnalysis &analysis) {
  if (analysis.heldLow || analysis.phaseUs.size() < static_cast<size_t>(DHT_PULSE_COUNT)) {
    return;
  }
  std::vector<bool> stalled(analysis.phaseUs.size(), false);
  for (const SeenStall &stall : analysis.stalls) {
    if (stall.phase >= 0) {
      stalled[static_cast<size_t>(stall.phase)] = true;
    }
  }
  const auto us = [&](int phase) { return analysis.phaseUs[static_cast<size_t>(phase)]; };
  double lowSum = 0.0;
  int lowCount = 0;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    if (!stalled[static_cast<size_t>(dht_bit_low(bit))]) {
      lowSum += us(dht_bit_low(bit));
      ++lowCount;
    }
  }
  if (lowCount == 0) {
    return;
  }
  ++answers;
  if (!stalled[DHT_RESPONSE_LOW]) {
    responseLow.add(us(DHT_RESPONSE_LOW));
  }
  if (!stalled[DHT_RESPONSE_HIGH]) {
    responseHigh.add(us(DHT_RESPONSE_HIGH));
  }
  // A high at least as long as the mean low is a 1, as the read decides.
  const double threshold = lowSum / lowCount;
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    if (!stalled[static_cast<size_t>(dht_bit_low(bit))]) {
      bitLow.add(us(dht_bit_low(bit)));
    }
    if (!stalled[static_cast<size_t>(dht_bit_high(bit))]) {
      const double high = us(dht_bit_high(bit));
      (high >= threshold ? oneHigh : zeroHigh).add(high);
    }
  }
}

const DatasheetTiming &datasheet_timing(int type) {
  return type == DHT_TYPE_DHT11 ? DHT11_DATASHEET_TIMING : DHT22_DATASHEET_TIMING;
}

}  // namespace dhtread
