/*
 * Derives faulty variants from one good answer, each a separate copy with a single fault.
 * disturbed_frames walks the response and bit runs for spikes and stalls, then adds the missed
 * response and the cuts; describe turns a frame's kind and run index into text. Both rely on the
 * same run layout. A default 40-bit answer has 84 runs and yields 248 frames: 82 spikes, 82
 * stalls, one missed response and 83 cuts.
 */
#include "disturbances.h"

namespace simboard {

namespace {

constexpr size_t FIRST_RESPONSE_RUN = 1;
// The response pair and 40 low/high bits.
constexpr size_t DISTURBED_RUNS = 2 + 80;

// `answer` with run `index` replaced by `runs`.
Waveform with_run_replaced(const Waveform &answer, size_t index, const Run *runs, size_t count) {
  Waveform wave;
  for (size_t i = 0; i < answer.size(); ++i) {
    if (i != index) {
      wave.add(answer[i].high, answer[i].ns);
      continue;
    }
    for (size_t r = 0; r < count; ++r) {
      wave.add(runs[r].high, runs[r].ns);
    }
  }
  return wave;
}

// Keeps run `last` itself, so `last` must be a valid index.
Waveform cut_after(const Waveform &answer, size_t last) {
  Waveform wave;
  for (size_t i = 0; i <= last; ++i) {
    wave.add(answer[i].high, answer[i].ns);
  }
  return wave;
}

}  // namespace

std::string describe(const DisturbedFrame &frame) {
  std::string where;
  // Bits are counted from 1 in the text: run 3 is "bit 1 low" and run 82 is "bit 40 high".
  if (frame.phase == 0) {
    where = "pull-up";
  } else if (frame.phase <= 2) {
    where = frame.phase == 1 ? "response low" : "response high";
  } else if (frame.phase < FIRST_RESPONSE_RUN + DISTURBED_RUNS) {
    where = "bit " + std::to_string((frame.phase - 3) / 2 + 1) +
            ((frame.phase - 3) % 2 == 0 ? " low" : " high");
  } else {
    where = "run " + std::to_string(frame.phase) + " (after the 40 bits)";
  }
  switch (frame.kind) {
    case DisturbanceKind::Spike:
      return "spike in the " + where;
    case DisturbanceKind::Stall:
      return "stall in the " + where;
    case DisturbanceKind::MissedResponse:
      return "missed response";
    case DisturbanceKind::CutAfter:
      return "cut after the " + where;
  }
  return "?";
}

std::vector<DisturbedFrame> disturbed_frames(const Waveform &answer) {
  std::vector<DisturbedFrame> frames;
  if (answer.size() < FIRST_RESPONSE_RUN + DISTURBED_RUNS || !answer[0].high) {
    return frames;
  }
  for (size_t index = FIRST_RESPONSE_RUN; index < FIRST_RESPONSE_RUN + DISTURBED_RUNS; ++index) {
    const Run &run = answer[index];
    if (run.ns > SPIKE_NS) {
      // A 27000 ns run becomes 13250, 500 and 13250 ns, so its total length is unchanged. An odd
      // nanosecond goes to the last part.
      const uint64_t before = (run.ns - SPIKE_NS) / 2;
      const Run spiked[] = {
          {run.high, before}, {!run.high, SPIKE_NS}, {run.high, run.ns - SPIKE_NS - before}};
      frames.push_back(
          {DisturbanceKind::Spike, index, with_run_replaced(answer, index, spiked, 3)});
    }
    const Run stalled[] = {{run.high, STALL_NS}};
    frames.push_back({DisturbanceKind::Stall, index, with_run_replaced(answer, index, stalled, 1)});
  }
  Waveform missed;
  for (size_t i = 0; i < answer.size(); ++i) {
    if (i != FIRST_RESPONSE_RUN && i != FIRST_RESPONSE_RUN + 1) {
      missed.add(answer[i].high, answer[i].ns);
    }
  }
  // The phase is only a filler here, as describe ignores it for this kind.
  frames.push_back({DisturbanceKind::MissedResponse, 0, missed});
  // Stops before the last run, since a cut there would return the whole answer undisturbed.
  for (size_t last = 0; last + 1 < answer.size(); ++last) {
    frames.push_back({DisturbanceKind::CutAfter, last, cut_after(answer, last)});
  }
  return frames;
}

}  // namespace simboard
