/*
 * Builds the test inputs for the stall sweep, each pairing a waveform with the frame bytes and the
 * values a correct read of it must give. Recordings are loaded from capture files, and variants
 * are copies of them in which only the waveform, name and family change. Modelled sensors go the
 * other way, from values to bytes to a synthesised waveform. In all of them the expected values
 * are derived from the bytes, never from the waveform. The last function joins the three sources
 * and sorts them by family.
 */
#include "swept_sensors.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>

#include "capture_file.h"
#include "recordings.h"
#include "sensor_variants.h"

namespace dhttest {

namespace {

constexpr uint64_t US = 1000;

// Datasheet timing of each modelled sensor. The DHT22's typical answer is
// the board's default; the slowest and quickest are the AM2302 datasheet's
// extremes of every phase (the read's poll-rate envelope test uses them too);
// the DHT11's lows are 54 us, its 0-highs 24 us and its 1-highs 71 us.
constexpr simboard::DhtTiming DHT22_TYPICAL = {};
// The initialisers are positional: bit low, 0-high and 1-high are the fourth to sixth values, as
// the DHT11 row's 54, 24 and 71 us show. Reordering the struct's fields would silently change
// these timings.
constexpr simboard::DhtTiming DHT22_SLOWEST = {200 * US, 85 * US, 85 * US, 55 * US,
                                               30 * US,  75 * US, 55 * US};
constexpr simboard::DhtTiming DHT22_QUICKEST = {20 * US, 75 * US, 75 * US, 48 * US,
                                                22 * US, 68 * US, 48 * US};
constexpr simboard::DhtTiming DHT11_TYPICAL = {30 * US, 80 * US, 80 * US, 54 * US,
                                               24 * US, 71 * US, 54 * US};

// Type, bytes and expected values stay those of the source, so a transformation may alter timing
// but must leave the same 40 bits readable.
SweptSensor variant(const SweptSensor &of, const std::string &what, const char *family,
                    const simboard::Waveform &answer) {
  SweptSensor sensor = of;
  sensor.name = of.name + ", " + what;
  sensor.family = family;
  sensor.answer = answer;
  return sensor;
}

SweptSensor modelled(int type, const char *timingName, const simboard::DhtTiming &timing,
                     float humidity, float temperature) {
  SweptSensor sensor;
  sensor.type = type;
  sensor.bytes = simboard::encode_values(type, humidity, temperature);
  // The expected values are read back from the encoded bytes rather than taken from the arguments,
  // so they are what the frame can actually carry.
  listed_values(type, sensor.bytes, &sensor.humidity, &sensor.temperature);
  char values[48];
  snprintf(values, sizeof values, "%.1f %%RH %.1f C", static_cast<double>(sensor.humidity),
           static_cast<double>(sensor.temperature));
  sensor.name =
      std::string(type == 11 ? "DHT11" : "DHT22") + " model, " + timingName + " timing, " + values;
  sensor.family = MODELLED;
  sensor.answer = simboard::dht_answer(sensor.bytes, timing);
  return sensor;
}

}  // namespace

std::vector<SweptSensor> recorded_sensors() {
  std::vector<SweptSensor> sensors;
  for (const std::string &path : capture_paths()) {
    // The file lives for one iteration only; the sensor keeps its own copies of the bytes and the
    // waveform.
    const simboard::CaptureFile file = simboard::load_capture(path);
    for (size_t t = 0; t < file.transmissions.size(); ++t) {
      const simboard::CaptureTransmission &transmission = file.transmissions[t];
      SweptSensor sensor;
      sensor.name = file.name + " t" + std::to_string(t);
      sensor.family = RECORDED;
      sensor.type = file.type;
      sensor.bytes = transmission.bytes;
      listed_values(file.type, transmission.bytes, &sensor.humidity, &sensor.temperature);
      sensor.answer = transmission.waveform;
      sensors.push_back(sensor);
    }
  }
  return sensors;
}

std::vector<SweptSensor> transformed_sensors(const std::vector<SweptSensor> &recorded) {
  struct Resampling {
    const char *name;
    uint64_t rateHz;
    uint64_t phaseNs;
  };
  // Each later phase is half a sample period: 5 us of the 10 us at 100 kHz, 2 us of the 4 us at
  // 250 kHz.
  constexpr Resampling RESAMPLINGS[] = {{"resampled at 100 kHz", 100000, 0},
                                        {"resampled at 100 kHz, samples 5 us later", 100000, 5000},
                                        {"resampled at 250 kHz", 250000, 0},
                                        {"resampled at 250 kHz, samples 2 us later", 250000, 2000}};
  constexpr uint32_t SCALES_PERMILLE[] = {700, 800, 900, 1100, 1200, 1300};
  struct Jitter {
    uint64_t seed;
    uint64_t amplitudeNs;
  };
  // The last two differ only in seed, which is why the seed is part of the variant's name.
  constexpr Jitter JITTERS[] = {{1, 2 * US}, {2, 3 * US}, {3, 4 * US}, {4, 4 * US}};
  struct Drift {
    uint32_t fromPermille;
    uint32_t toPermille;
  };
  constexpr Drift DRIFTS[] = {{900, 1100}, {1100, 900}, {800, 1200}, {1200, 800}};

  std::vector<SweptSensor> sensors;
  for (const SweptSensor &of : recorded) {
    for (const Resampling &r : RESAMPLINGS) {
      sensors.push_back(
          variant(of, r.name, RESAMPLED, simboard::resampled(of.answer, r.rateHz, r.phaseNs)));
    }
    for (const uint32_t permille : SCALES_PERMILLE) {
      sensors.push_back(variant(of, "scaled by " + std::to_string(permille) + "/1000", SCALED,
                                simboard::scaled(of.answer, permille)));
    }
    for (const Jitter &j : JITTERS) {
      sensors.push_back(variant(of,
                                "jitter of up to " + std::to_string(j.amplitudeNs / US) +
                                    " us, seed " + std::to_string(j.seed),
                                JITTERED, simboard::with_jitter(of.answer, j.seed, j.amplitudeNs)));
    }
    for (const Drift &d : DRIFTS) {
      sensors.push_back(variant(of,
                                "drifting from " + std::to_string(d.fromPermille) + " to " +
                                    std::to_string(d.toPermille) + "/1000",
                                DRIFTING,
                                simboard::drifting(of.answer, d.fromPermille, d.toPermille)));
    }
  }
  return sensors;
}

// The first frame sums to 0x01 + 0xF4 + 0x80 + 0x65 = 474, which is 0xDA modulo 256. Losing both
// top bits takes away 256, so the checksum still passes while the frame would read 37.2 %RH and
// +10.1 C.
std::vector<SweptSensor> modelled_sensors() {
  return {
      // 01 F4 80 65 DA: bit 7 of bytes 1 and 2 read as 0 keep the sum.
      modelled(22, "typical", DHT22_TYPICAL, 50.0f, -10.1f),
      modelled(22, "typical", DHT22_TYPICAL, 65.2f, 35.1f),
      modelled(22, "the slowest", DHT22_SLOWEST, 50.0f, -10.1f),
      modelled(22, "the quickest", DHT22_QUICKEST, 87.9f, 23.3f),
      modelled(11, "typical", DHT11_TYPICAL, 55.0f, 24.0f),
      modelled(11, "typical", DHT11_TYPICAL, 93.0f, 59.0f),
  };
}

std::vector<SweptSensor> every_swept_sensor() {
  const std::vector<SweptSensor> recorded = recorded_sensors();
  std::vector<SweptSensor> all = recorded;
  const std::vector<SweptSensor> transformed = transformed_sensors(recorded);
  all.insert(all.end(), transformed.begin(), transformed.end());
  const std::vector<SweptSensor> models = modelled_sensors();
  all.insert(all.end(), models.begin(), models.end());
  // Compares text, not pointers. A family missing from the list ranks past its end and sorts last.
  const auto rank = [](const std::string &family) {
    return std::find_if(std::begin(SENSOR_FAMILIES), std::end(SENSOR_FAMILIES),
                        [&](const char *f) { return family == f; }) -
           std::begin(SENSOR_FAMILIES);
  };
  // The sort is needed because the variants come grouped by recording, with resampled ones before
  // scaled ones. Being stable, it keeps the recordings' order within a family.
  std::stable_sort(all.begin(), all.end(), [&](const SweptSensor &a, const SweptSensor &b) {
    return rank(a.family) < rank(b.family);
  });
  return all;
}

}  // namespace dhttest
