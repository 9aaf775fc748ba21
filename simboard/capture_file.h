// Recorded transmissions of real sensors (tests/data/captures/*.txt): the
// line's level runs after the host released it, and the bytes an
// independent decoder read from the same recording.
#ifndef SIMBOARD_CAPTURE_FILE_H
#define SIMBOARD_CAPTURE_FILE_H

#include <stdint.h>

#include <istream>
#include <string>
#include <vector>

#include "dht_models.h"
#include "sensor.h"
#include "waveform.h"

namespace simboard {

struct CaptureTransmission {
  DhtBytes bytes;
  bool checksumOk;
  float humidity;  // as the independent decoder gave them
  float temperature;
  Waveform waveform;
  int line;  // of its "transmission" line, for messages
};

struct CaptureFile {
  std::string name;
  int type;           // 11 or 22: the decoding and the minimum start signal
  std::string model;  // as recorded, e.g. "am2302"
  uint64_t sampleRateHz;
  std::vector<CaptureTransmission> transmissions;
};

// Throws std::runtime_error("<name>:<line>: <what>") on anything malformed.
CaptureFile parse_capture(std::istream &in, const std::string &name);
CaptureFile load_capture(const std::string &path);

// A sensor of the file's type that answers with that transmission.
Sensor replay_sensor(const CaptureFile &file, size_t transmission);

}  // namespace simboard

#endif
