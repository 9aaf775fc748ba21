// Disturbed copies of a sensor's transmission, as a long wire, a stalled
// reading thread or a late capture would make them: what the read must
// never take for a good reading.
#ifndef SIMBOARD_DISTURBANCES_H
#define SIMBOARD_DISTURBANCES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "waveform.h"

namespace simboard {

// Noise on a long wire: a short pulse of the other level.
constexpr uint64_t SPIKE_NS = 500;
// The reading thread held up by an interrupt: a phase that lasts this long.
constexpr uint64_t STALL_NS = 1000000;

enum class DisturbanceKind {
  Spike,           // a SPIKE_NS pulse of the other level in the middle of a phase
  Stall,           // a phase stretched to STALL_NS
  MissedResponse,  // the response pair gone: the capture begins at the first bit
  CutAfter,        // the line idles high after a phase
};

struct DisturbedFrame {
  DisturbanceKind kind;
  size_t phase;  // the waveform's run (1 and 2 the response, 3 on the data bits)
  Waveform wave;
};

std::string describe(const DisturbedFrame &frame);

// For an answer laid out as the sensor sends it (run 0 the pull-up, runs 1
// and 2 the response, then a low and a high per bit): a spike and a stall in
// each phase of the response and of the 40 bits, the missed response, and
// the answer cut after each of its runs but the last. Empty for a waveform
// shorter than a whole transmission.
std::vector<DisturbedFrame> disturbed_frames(const Waveform &answer);

}  // namespace simboard

#endif
