// Answers of sensors that the project's recordings are not: the same
// transmission as a coarse logic analyser would have recorded it, from a
// sensor whose clock runs faster or slower, or drifts across the answer
// (per-phase jitter is with_jitter, dht_models.h). Lengths change, the bits
// do not: the bytes sent are those of the answer transformed. For the tests
// and the benchmark only.
#ifndef SIMBOARD_SENSOR_VARIANTS_H
#define SIMBOARD_SENSOR_VARIANTS_H

#include <stdint.h>

#include "waveform.h"

namespace simboard {

// As sampled every 1/rate s, the samples `phaseNs` (below a sample's length)
// after multiples of it from the release: every edge moved to the first
// sample at or after it, so every phase is a whole number of samples (as a
// sensor of odd timing recorded at 100 or 250 kHz looks). A phase that no
// sample saw is gone, the runs around it joined. Endless runs stay endless.
Waveform resampled(const Waveform &answer, uint64_t sampleRateHz, uint64_t phaseNs = 0);

// Every run `permille` thousandths as long (a sensor's clock off by that
// much), at least 1 ns.
Waveform scaled(const Waveform &answer, uint32_t permille);

// A clock that drifts across the answer: each run scaled by a factor that
// goes linearly from `fromPermille` at the release to `toPermille` at the
// end of the last finite run, taken where the run starts.
Waveform drifting(const Waveform &answer, uint32_t fromPermille, uint32_t toPermille);

}  // namespace simboard

#endif
