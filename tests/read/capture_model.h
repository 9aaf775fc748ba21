// What the read's capture counts when it polls an answer every P ns on the
// simulated board, worked out from the runs instead of one fault per poll:
// the k-th poll after the release sees the level at k * P, each phase counts
// the polls that saw its level after the one that ended the previous phase,
// and a count reaching DHT_COUNT_LIMIT is a timeout. Fast at any poll period,
// so that thousands of disturbed answers can be decoded at 5 ns a poll;
// read_model_test checks it against the board.
#ifndef TESTS_READ_CAPTURE_MODEL_H
#define TESTS_READ_CAPTURE_MODEL_H

#include <stdint.h>

#include "dht_frame.h"
#include "waveform.h"

namespace dhttest {

struct ModelCapture {
  bool timedOut;
  uint32_t pulseCounts[DHT_PULSE_COUNT];
};

ModelCapture capture_by_model(const simboard::Waveform &answer, uint64_t pollPeriodNs);

struct ModelReading {
  int status;
  float humidity;
  float temperature;
};

// The capture, then the library's own decoding of the counts (dht_frame.h).
ModelReading read_by_model(int type, const simboard::Waveform &answer, uint64_t pollPeriodNs);

}  // namespace dhttest

#endif
