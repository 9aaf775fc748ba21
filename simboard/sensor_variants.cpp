/*
 * Builds altered copies of a waveform by walking its runs in order and adding new lengths to a
 * fresh one. Resampling moves the edges, while the two scaling functions stretch each run through
 * one rounding helper. FOREVER marks an endless run and stays out of the arithmetic.
 */
#include "sensor_variants.h"

namespace simboard {

namespace {

constexpr uint64_t NS_PER_S = 1000000000;
constexpr uint32_t PERMILLE = 1000;

uint64_t scaled_ns(uint64_t ns, uint64_t permille) {
  if (ns == FOREVER) {
    return FOREVER;
  }
  // Adding half the divisor rounds to nearest: 50 ns at 1050 permille gives 53000 / 1000 = 53.
  const uint64_t scaledNs = (ns * permille + PERMILLE / 2) / PERMILLE;
  return scaledNs == 0 ? 1 : scaledNs;
}

}  // namespace

Waveform resampled(const Waveform &answer, uint64_t sampleRateHz, uint64_t phaseNs) {
  // The rate must be 1 to 1000000000 Hz, or a division by zero follows.
  const uint64_t sample = NS_PER_S / sampleRateHz;
  phaseNs %= sample;
  // The first sample at or after `t`: samples at phase + k * sample.
  const auto nextSample = [&](uint64_t t) {
    if (t <= phaseNs) {
      return phaseNs;
    }
    return phaseNs + (t - phaseNs + sample - 1) / sample * sample;
  };
  Waveform wave;
  uint64_t start = 0;       // of the run, as recorded
  uint64_t movedStart = 0;  // where the recording puts it
  for (size_t i = 0; i < answer.size(); ++i) {
    const Run &run = answer[i];
    if (run.ns == FOREVER) {
      wave.add(run.high, FOREVER);
      break;
    }
    // The release itself is the host's, not an edge of the sensor's.
    const uint64_t end = start + run.ns;
    const uint64_t movedEnd = nextSample(end);
    // At 100 kHz and phase 0, a run from 12000 to 18000 ns has both edges at 20000 and is dropped;
    // start still advances, so rounding does not accumulate.
    if (movedEnd > movedStart) {
      wave.add(run.high, movedEnd - movedStart);
      movedStart = movedEnd;
    }
    start = end;
  }
  return wave;
}

Waveform scaled(const Waveform &answer, uint32_t permille) {
  Waveform wave;
  for (size_t i = 0; i < answer.size(); ++i) {
    wave.add(answer[i].high, scaled_ns(answer[i].ns, permille));
  }
  return wave;
}

Waveform drifting(const Waveform &answer, uint32_t fromPermille, uint32_t toPermille) {
  uint64_t total = 0;
  for (size_t i = 0; i < answer.size() && answer[i].ns != FOREVER; ++i) {
    total += answer[i].ns;
  }
  Waveform wave;
  uint64_t start = 0;
  for (size_t i = 0; i < answer.size(); ++i) {
    const int64_t from = fromPermille;
    const int64_t to = toPermille;
    // Position in thousandths of the finite length: from 900 to 1100, a run starting halfway has
    // 500 here and a factor of 1000.
    const int64_t at = total == 0 ? 0 : static_cast<int64_t>(start * 1000 / total);
    const uint64_t permille = static_cast<uint64_t>(from + (to - from) * at / 1000);
    wave.add(answer[i].high, scaled_ns(answer[i].ns, permille));
    if (answer[i].ns != FOREVER) {
      start += answer[i].ns;
    }
  }
  return wave;
}

}  // namespace simboard
