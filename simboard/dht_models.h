// DHT11 and DHT22 (AM2302) sensors as waveforms, with datasheet timing, and
// the faults a read has to survive.
#ifndef SIMBOARD_DHT_MODELS_H
#define SIMBOARD_DHT_MODELS_H

#include <stdint.h>

#include <array>

#include "sensor.h"
#include "waveform.h"

namespace simboard {

using DhtBytes = std::array<uint8_t, 5>;

constexpr int DHT11 = 11;
constexpr int DHT22 = 22;

// Shortest start signal each type answers.
constexpr uint64_t DHT11_MIN_START_SIGNAL_NS = 18000000;
constexpr uint64_t DHT22_MIN_START_SIGNAL_NS = 1000000;
// 0 for a type other than 11 and 22.
uint64_t min_start_signal_ns(int type);

struct DhtTiming {
  uint64_t pullUpNs = 30000;  // the released line high before the sensor pulls it low
  uint64_t responseLowNs = 80000;
  uint64_t responseHighNs = 80000;
  uint64_t bitLowNs = 50000;
  uint64_t zeroHighNs = 27000;
  uint64_t oneHighNs = 70000;
  uint64_t finalLowNs = 50000;  // after the last bit, then the line idles high
};

// The four data bytes and their checksum (the low 8 bits of their sum).
DhtBytes with_checksum(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3);

// The bytes a sensor sends for these values. DHT22: tenths, with the sign in
// bit 7 of byte 2. DHT11: whole units in bytes 0 and 2 (0 to 255), bytes 1
// and 3 zero. Both with a correct checksum; a type other than 11 gets the
// DHT22 format.
DhtBytes encode_values(int type, float humidity, float temperature);

// The answer to a start signal: pull-up, response, the first `bitsSent` bits
// of `bytes` (most significant first), then the final low. With fewer than
// 40 bits the transmission is cut short there and the line idles high;
// `finalLow` false leaves out the final low after a full 40.
Waveform dht_answer(const DhtBytes &bytes, const DhtTiming &timing = DhtTiming(), int bitsSent = 40,
                    bool finalLow = true);

// Every run made longer or shorter by up to `amplitudeNs` (uniform, from a
// deterministic generator seeded with `seed`); runs keep at least 1 ns and
// endless runs stay endless.
Waveform with_jitter(const Waveform &wave, uint64_t seed, uint64_t amplitudeNs);

// A sensor of `type` (its minimum start signal) that answers with `answer`.
Sensor sensor_answering(int type, const Waveform &answer);
// A sensor of `type` with datasheet timing that sends `bytes`.
Sensor dht_sensor(int type, const DhtBytes &bytes);
// A line held low whenever the host does not drive it.
Sensor held_low_line();

}  // namespace simboard

#endif
