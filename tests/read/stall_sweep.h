// The busy-Pi sweep: every recording of a real sensor, captured by the
// capture model (capture_model.h) on each board profile under each model of
// a stalled reading thread (simboard/thread_stalls.h), at many placements of
// the stalls, and decoded three ways: the read's own decoding, the counts
// alone with the frame checks, and the plain decode (threshold, bits and
// checksum only). The stall test asserts what must hold over it; the stall
// benchmark prints its figures.
#ifndef TESTS_READ_STALL_SWEEP_H
#define TESTS_READ_STALL_SWEEP_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "capture_model.h"
#include "stall_plans.h"
#include "thread_stalls.h"

namespace dhttest {

// One way a busy system disturbs the read: plans of stalls, one per
// placement, and spikes of noise on the line (two phases given a spike).
struct StallModel {
  std::string name;
  bool harsh;  // past the goals: only required never to give a wrong reading
  int spikes;  // 0.5 us spikes of noise per answer, at placements of their own
  std::vector<std::vector<simboard::Stall>> placements;
};

std::vector<StallModel> stall_models();

struct Outcomes {
  size_t correct = 0;
  size_t refused = 0;   // DHT_READ_CHECKSUM
  size_t timedOut = 0;  // DHT_READ_TIMEOUT
  size_t wrong = 0;     // DHT_READ_OK with other values than sent
  size_t total() const { return correct + refused + timedOut + wrong; }
  void add(int status, bool asSent);
};

struct SweepRow {
  std::string profile;
  std::string model;
  bool harsh;
  Outcomes read;                        // the read's decoding
  Outcomes checked;                     // the counts alone, with the frame checks
  Outcomes plain;                       // the counts alone, without them
  std::vector<std::string> wrongCases;  // the read's wrong readings, described
};

struct Recording {
  simboard::CaptureFile file;
  size_t transmission;
};

// Every transmission of tests/data/captures/ (DHT_CAPTURES_DIR).
std::vector<Recording> all_recordings();

// The recording's listed values.
void listed_values(const Recording &recording, float *humidity, float *temperature);

// The answer with a SPIKE_NS spike of the other level in the middle of each
// of the given runs.
simboard::Waveform with_spikes(const simboard::Waveform &answer, const std::vector<size_t> &runs);

std::vector<SweepRow> run_sweep(const std::vector<Recording> &recordings,
                                const std::vector<StallModel> &models);

}  // namespace dhttest

#endif
