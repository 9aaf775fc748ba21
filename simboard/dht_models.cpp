/*
 * Builds sensors whose answers are lists of high and low runs. encode_values turns readings into
 * five bytes, dht_answer turns bytes into runs, and sensor_answering joins the runs to the start
 * signal the type needs; dht_sensor does the last two steps in one call. with_jitter returns a
 * changed copy of a finished waveform, so it belongs between dht_answer and sensor_answering.
 */
#include "dht_models.h"

#include <math.h>

namespace simboard {

namespace {

// SplitMix64: small, fast and the same sequence everywhere.
uint64_t next_random(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint8_t clamp_byte(long value) {
  if (value < 0) {
    return 0;
  }
  return value > 255 ? 255 : static_cast<uint8_t>(value);
}

}  // namespace

uint64_t min_start_signal_ns(int type) {
  switch (type) {
    case DHT11:
      return DHT11_MIN_START_SIGNAL_NS;
    case DHT22:
      return DHT22_MIN_START_SIGNAL_NS;
    default:
      return 0;
  }
}

DhtBytes with_checksum(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  const uint8_t sum = static_cast<uint8_t>((byte0 + byte1 + byte2 + byte3) & 0xFF);
  return DhtBytes{byte0, byte1, byte2, byte3, sum};
}

DhtBytes encode_values(int type, float humidity, float temperature) {
  if (type == DHT11) {
    return with_checksum(clamp_byte(lroundf(humidity)), 0, clamp_byte(lroundf(temperature)), 0);
  }
  long humidityTenths = lroundf(humidity * 10.0f);
  humidityTenths = humidityTenths < 0 ? 0 : (humidityTenths > 0xFFFF ? 0xFFFF : humidityTenths);
  long temperatureTenths = lroundf(fabsf(temperature) * 10.0f);
  // The cap keeps the high byte at 0x7F or less, which leaves bit 7 free for the sign.
  temperatureTenths = temperatureTenths > 0x7FFF ? 0x7FFF : temperatureTenths;
  // The number is sign and magnitude, not two's complement: -10.1 gives 101 tenths, so bytes 0x80
  // and 0x65. A value such as -0.04 rounds to 0 tenths and gets no sign, so negative zero is never
  // sent.
  const uint8_t sign = (temperature < 0.0f && temperatureTenths != 0) ? 0x80 : 0x00;
  return with_checksum(static_cast<uint8_t>(humidityTenths >> 8),
                       static_cast<uint8_t>(humidityTenths & 0xFF),
                       static_cast<uint8_t>(sign | (temperatureTenths >> 8)),
                       static_cast<uint8_t>(temperatureTenths & 0xFF));
}

Waveform dht_answer(const DhtBytes &bytes, const DhtTiming &timing, int bitsSent, bool finalLow) {
  Waveform wave;
  wave.add(true, timing.pullUpNs);
  wave.add(false, timing.responseLowNs);
  wave.add(true, timing.responseHighNs);
  if (bitsSent < 0) {
    bitsSent = 0;
  }
  for (int bit = 0; bit < bitsSent && bit < 40; ++bit) {
    // Bit 10, for example, is in byte 1 at shift 5. Only the length of the high run tells a one
    // from a zero; the low run before it is the same for both.
    const bool one = ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
    wave.add(false, timing.bitLowNs);
    wave.add(true, one ? timing.oneHighNs : timing.zeroHighNs);
  }
  if (bitsSent >= 40 && finalLow) {
    wave.add(false, timing.finalLowNs);
  }
  return wave;
}

Waveform with_jitter(const Waveform &wave, uint64_t seed, uint64_t amplitudeNs) {
  Waveform jittered;
  uint64_t state = seed;
  // An amplitude of 5 gives a span of 11: remainders 0 to 10, less 5, shift a run by -5 to +5.
  const uint64_t span = 2 * amplitudeNs + 1;
  for (size_t i = 0; i < wave.size(); ++i) {
    const Run &run = wave[i];
    uint64_t ns = run.ns;
    // An endless run draws no random number, so it does not alter the shifts of the runs after it.
    if (ns != FOREVER) {
      const int64_t shift =
          static_cast<int64_t>(next_random(state) % span) - static_cast<int64_t>(amplitudeNs);
      const int64_t shifted = static_cast<int64_t>(ns) + shift;
      ns = shifted < 1 ? 1 : static_cast<uint64_t>(shifted);
    }
    jittered.add(run.high, ns);
  }
  return jittered;
}

Sensor sensor_answering(int type, const Waveform &answer) {
  Sensor sensor;
  sensor.behaviour = Sensor::Behaviour::Answers;
  sensor.minStartSignalNs = min_start_signal_ns(type);
  sensor.answer = answer;
  return sensor;
}

Sensor dht_sensor(int type, const DhtBytes &bytes) {
  return sensor_answering(type, dht_answer(bytes));
}

Sensor held_low_line() {
  Sensor sensor;
  sensor.behaviour = Sensor::Behaviour::HoldsLow;
  return sensor;
}

}  // namespace simboard
