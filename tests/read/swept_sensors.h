// The sensors that the busy-Pi sweep (stall_sweep.h) reads: the project's
// recordings as recorded, the same recordings as other sensors would send
// them (resampled as a coarse logic analyser records, scaled, jittered,
// drifting), and the simulated board's own models of each sensor type.
#ifndef TESTS_READ_SWEPT_SENSORS_H
#define TESTS_READ_SWEPT_SENSORS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "dht_models.h"
#include "waveform.h"

namespace dhttest {

struct SweptSensor {
  std::string name;    // the recording or model, and what was done to it
  std::string family;  // one of SENSOR_FAMILIES
  int type;            // 11 or 22
  simboard::DhtBytes bytes;
  float humidity;  // what the bytes stand for
  float temperature;
  simboard::Waveform answer;
};

// The families, in the order the tables list them.
constexpr const char *RECORDED = "recorded";
constexpr const char *RESAMPLED = "resampled at 100 and 250 kHz";
constexpr const char *SCALED = "timings scaled by 0.7 to 1.3";
constexpr const char *JITTERED = "per-phase jitter of 2 to 4 us";
constexpr const char *DRIFTING = "drifting by 10 to 20 % across the answer";
constexpr const char *MODELLED = "the board's DHT11 and DHT22 models";
constexpr const char *SENSOR_FAMILIES[] = {RECORDED, SCALED,   RESAMPLED,
                                           JITTERED, DRIFTING, MODELLED};

// Every transmission of tests/data/captures/ (DHT_CAPTURES_DIR), as recorded.
std::vector<SweptSensor> recorded_sensors();
// Each of them resampled, scaled, jittered and drifting (the three families
// that are not RECORDED or MODELLED), every transformation once.
std::vector<SweptSensor> transformed_sensors(const std::vector<SweptSensor> &recorded);
// The board's models (dht_models.h): DHT22s at typical, the slowest and the
// quickest datasheet timing, DHT11s at theirs, sending frames that have
// pairs of 1-bits whose reading as 0 keeps the checksum.
std::vector<SweptSensor> modelled_sensors();
// All of the above, in the order of SENSOR_FAMILIES.
std::vector<SweptSensor> every_swept_sensor();

}  // namespace dhttest

#endif
