#include "capture_model.h"

#include <vector>

namespace dhttest {

namespace {

// Polls k >= 1 (at k * period) that fall in [startNs, endNs).
uint64_t polls_within(uint64_t startNs, uint64_t endNs, uint64_t periodNs) {
  const uint64_t first = startNs == 0 ? 1 : (startNs + periodNs - 1) / periodNs;
  const uint64_t afterLast = (endNs + periodNs - 1) / periodNs;
  return afterLast > first ? afterLast - first : 0;
}

struct SeenRun {
  bool high;
  uint64_t polls;
};

}  // namespace

ModelCapture capture_by_model(const simboard::Waveform &answer, uint64_t pollPeriodNs) {
  // The levels as the polls see them: runs no poll falls in vanish, and
  // their neighbours of one level merge. After the answer the line idles high.
  std::vector<SeenRun> seen;
  uint64_t startNs = 0;
  bool endless = false;
  for (size_t i = 0; i < answer.size() && !endless; ++i) {
    const simboard::Run &run = answer[i];
    endless = run.ns == simboard::FOREVER || run.ns > simboard::FOREVER - startNs;
    const uint64_t polls =
        endless ? DHT_COUNT_LIMIT + 1 : polls_within(startNs, startNs + run.ns, pollPeriodNs);
    startNs = endless ? startNs : startNs + run.ns;
    if (polls == 0) {
      continue;
    }
    if (!seen.empty() && seen.back().high == run.high) {
      seen.back().polls += polls;
    } else {
      seen.push_back({run.high, polls});
    }
  }
  if (!endless) {
    if (!seen.empty() && seen.back().high) {
      seen.back().polls = DHT_COUNT_LIMIT + 1;
    } else {
      seen.push_back({true, DHT_COUNT_LIMIT + 1});
    }
  }

  ModelCapture capture = {};
  size_t next = 0;
  // The wait for the first low counts every poll of the high before it.
  if (!seen.empty() && seen[0].high) {
    if (seen[0].polls >= DHT_COUNT_LIMIT) {
      capture.timedOut = true;
      return capture;
    }
    next = 1;
  }
  // Each phase after it: the poll that saw its level first ended the phase
  // before, uncounted.
  for (int i = 0; i < DHT_PULSE_COUNT; ++i, ++next) {
    if (next == seen.size() || seen[next].polls - 1 >= DHT_COUNT_LIMIT) {
      capture.timedOut = true;
      return capture;
    }
    capture.pulseCounts[i] = static_cast<uint32_t>(seen[next].polls - 1);
  }
  return capture;
}

ModelReading read_by_model(int type, const simboard::Waveform &answer, uint64_t pollPeriodNs) {
  ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
  const ModelCapture capture = capture_by_model(answer, pollPeriodNs);
  if (!capture.timedOut) {
    reading.status =
        dht_decode_frame(type, capture.pulseCounts, &reading.humidity, &reading.temperature);
  }
  return reading;
}

}  // namespace dhttest
