// The busy-Pi sweep: sensors (swept_sensors.h: the recordings of real
// sensors, the same transformed into sensors the project did not record, the
// board's models), captured by the capture model (capture_model.h) on each
// board profile under each model of a stalled reading thread
// (simboard/thread_stalls.h): once, periodic, at random, and placed where
// they hurt each answer most (simboard/adversarial_stalls.h), at every
// placement; and decoded three ways: the read's own decoding, the counts
// alone with the frame checks, and the plain decode (threshold, bits and
// checksum only). The stall tests assert what must hold over it; the stall
// benchmark prints its figures.
#ifndef TESTS_READ_STALL_SWEEP_H
#define TESTS_READ_STALL_SWEEP_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "adversarial_stalls.h"
#include "capture_file.h"
#include "capture_model.h"
#include "disturbances.h"
#include "stall_plans.h"
#include "swept_sensors.h"
#include "thread_stalls.h"

namespace dhttest {

// One way a busy system disturbs the read: plans of stalls, one per
// placement (made for each answer: the adversarial ones depend on it), and
// spikes of noise on the line (phases given a spike of spikeNs).
enum class StallKind {
  Goal,      // to be read correctly 99 times in 100 and more, on every profile, by every sensor
  Ordinary,  // a busy Pi within reason, read as well as it can be
  Harsh,     // past the goals: only required never to give a wrong reading
};

struct StallModel {
  std::string name;
  StallKind kind;
  int spikes;  // spikes of noise per answer, at placements of their own
  uint64_t spikeNs;
  std::function<std::vector<simboard::PlacedStalls>(const SweptSensor &)> placements;
};

// Once, periodic, at random, mixed, and spikes: the goal rows (one stall of
// 20 or 30 us, 20 us every 1 ms, 10 us every 125 us, the USB's 3 us every
// 125 us with the tick's 30 us every 1 ms, two spikes of 0.5 or 1 us), stalls
// at random, and harsher ones.
std::vector<StallModel> stall_models();
// Placed against each answer (simboard/adversarial_stalls.h), every family
// alone and on a background of 12 us every 100 us; all of them harsh.
std::vector<StallModel> adversarial_stall_models();

struct Outcomes {
  size_t correct = 0;
  size_t refused = 0;   // DHT_READ_CHECKSUM
  size_t timedOut = 0;  // DHT_READ_TIMEOUT
  size_t wrong = 0;     // DHT_READ_OK with other values than sent
  size_t total() const { return correct + refused + timedOut + wrong; }
  void add(int status, bool asSent);
  void add(const Outcomes &other);
};

struct SweepRow {
  std::string profile;
  std::string model;
  std::string family;  // of the sensors (SENSOR_FAMILIES)
  bool harsh;
  Outcomes read;                        // the read's decoding
  Outcomes checked;                     // the counts alone, with the frame checks
  Outcomes plain;                       // the counts alone, without them
  std::vector<std::string> wrongCases;  // the read's wrong readings, described (the first few)
};

// How much of the sweep to run: every placement, or every stride-th (a
// different subset for each sensor), where the build is too slow for all.
struct SweepDepth {
  size_t stride = 1;
  size_t wrongCasesKept = 20;  // described per row, at most
};

// Rows for each profile, model and sensor family that the sensors have, in
// that order.
std::vector<SweepRow> run_sweep(const std::vector<SweptSensor> &sensors,
                                const std::vector<StallModel> &models,
                                const std::vector<simboard::BoardProfile> &profiles,
                                SweepDepth depth = {});

struct Recording {
  simboard::CaptureFile file;
  size_t transmission;
};

// Every transmission of tests/data/captures/ (DHT_CAPTURES_DIR).
std::vector<Recording> all_recordings();

// The recording's listed values.
void listed_values(const Recording &recording, float *humidity, float *temperature);

// The answer with a spike of `spikeNs` of the other level in the middle of
// each of the given runs.
simboard::Waveform with_spikes(const simboard::Waveform &answer, const std::vector<size_t> &runs,
                               uint64_t spikeNs = simboard::SPIKE_NS);

}  // namespace dhttest

#endif
