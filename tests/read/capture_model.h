// What the read's capture records when it polls an answer on the simulated
// board, worked out from the runs instead of one fault per poll: polls every
// P ns after the release, each seeing the level at its time; each phase counts
// the polls that saw its level after the one that ended the phase before; the
// clock is read at each edge, between phases, at its cost, jitter and
// resolution; the thread's stalls push every operation that runs into them
// (simboard/thread_stalls.h). The same sequence as the library's capture, so
// fast at any poll period that thousands of disturbed answers can be decoded
// at 5 ns a poll; the board tests check it against the library's own.
#ifndef TESTS_READ_CAPTURE_MODEL_H
#define TESTS_READ_CAPTURE_MODEL_H

#include <stdint.h>

#include <vector>

#include "clock_model.h"
#include "dht_capture.h"
#include "thread_stalls.h"
#include "waveform.h"

namespace dhttest {

struct ModelProfile {
  uint64_t pollPeriodNs;
  simboard::ClockProfile clock = simboard::DEFAULT_CLOCK_PROFILE;
};

struct ModelCapture {
  bool timedOut;
  DhtCapture capture;
};

// Alternating level runs, the first high (the pull-up after the release).
simboard::Waveform waveform_of_runs(const std::vector<uint64_t> &runsNs);

ModelCapture capture_by_model(const simboard::Waveform &answer, const ModelProfile &profile,
                              const std::vector<simboard::Stall> &stalls = {});

struct ModelReading {
  int status;
  float humidity;
  float temperature;
};

// The capture, then the library's own decoding of it (dht_timed_decode.h).
ModelReading read_by_model(int type, const simboard::Waveform &answer, const ModelProfile &profile,
                           const std::vector<simboard::Stall> &stalls = {});
// At a poll period, with the board's default clock and no stalls.
ModelReading read_by_model(int type, const simboard::Waveform &answer, uint64_t pollPeriodNs);

// The counts alone, with the frame checks (the decoding when no stall is
// seen), and without them: the threshold, the bits and the checksum only.
ModelReading decode_counts_checked(int type, const ModelCapture &capture);
ModelReading decode_counts_plain(int type, const ModelCapture &capture);

}  // namespace dhttest

#endif
