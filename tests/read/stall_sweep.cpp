#include "stall_sweep.h"

#include <algorithm>

#include "dht_decode.h"
#include "disturbances.h"
#include "recordings.h"

namespace dhttest {

namespace {

constexpr uint64_t US = 1000;
// Stalls are planned over the whole capture: the answer (about 5 ms) and
// the idle line after it.
constexpr uint64_t PLAN_NS = 8000 * US;
// Placements of one stall: across the answer, a prime step apart so that
// they fall differently on every phase.
constexpr uint64_t ONCE_STEP_NS = 23 * US;
constexpr uint64_t ANSWER_NS = 4600 * US;

std::vector<std::vector<simboard::Stall>> once(uint64_t ns) {
  std::vector<std::vector<simboard::Stall>> plans;
  for (uint64_t at = 0; at < ANSWER_NS; at += ONCE_STEP_NS) {
    plans.push_back(simboard::stall_once(at, ns));
  }
  return plans;
}

// A periodic source at `phases` evenly spread phases of its period.
std::vector<std::vector<simboard::Stall>> every(uint64_t period, uint64_t ns, int phases) {
  std::vector<std::vector<simboard::Stall>> plans;
  for (int p = 0; p < phases; ++p) {
    plans.push_back(simboard::stall_every(period, period * p / phases, ns, PLAN_NS));
  }
  return plans;
}

std::vector<std::vector<simboard::Stall>> mixed(uint64_t periodA, uint64_t nsA, uint64_t periodB,
                                                uint64_t nsB, int phases) {
  std::vector<std::vector<simboard::Stall>> plans;
  for (int p = 0; p < phases; ++p) {
    // The two sources' phases move at different steps: every pairing.
    plans.push_back(simboard::stall_mix(
        simboard::stall_every(periodA, periodA * ((p * 7) % phases) / phases, nsA, PLAN_NS),
        simboard::stall_every(periodB, periodB * p / phases, nsB, PLAN_NS)));
  }
  return plans;
}

std::vector<std::vector<simboard::Stall>> random(uint64_t gap, uint64_t minNs, uint64_t maxNs,
                                                 int seeds) {
  std::vector<std::vector<simboard::Stall>> plans;
  for (int seed = 0; seed < seeds; ++seed) {
    plans.push_back(
        simboard::stall_random(static_cast<uint64_t>(seed), gap, minNs, maxNs, PLAN_NS));
  }
  return plans;
}

}  // namespace

std::vector<StallModel> stall_models() {
  return {
      {"no stall", false, 0, {{}}},
      {"one stall of 20 us", false, 0, once(20 * US)},
      {"one stall of 30 us", false, 0, once(30 * US)},
      {"20 us every 1 ms", false, 0, every(1000 * US, 20 * US, 40)},
      {"10 us every 125 us", false, 0, every(125 * US, 10 * US, 25)},
      {"3 us every 125 us and 30 us every 1 ms", false, 0,
       mixed(125 * US, 3 * US, 1000 * US, 30 * US, 40)},
      {"5 to 30 us at random, one every 500 us", false, 0, random(500 * US, 5 * US, 30 * US, 40)},
      {"two 0.5 us spikes of noise", false, 2, {{}}},
      {"one stall of 60 us", true, 0, once(60 * US)},
      {"50 us every 1 ms", true, 0, every(1000 * US, 50 * US, 40)},
      {"20 us every 125 us", true, 0, every(125 * US, 20 * US, 25)},
      {"5 to 100 us at random, one every 200 us", true, 0, random(200 * US, 5 * US, 100 * US, 40)},
      {"one 0.5 us spike and 30 us every 1 ms", true, 1, every(1000 * US, 30 * US, 8)},
  };
}

void Outcomes::add(int status, bool asSent) {
  if (status == DHT_READ_OK) {
    ++(asSent ? correct : wrong);
  } else if (status == DHT_READ_TIMEOUT) {
    ++timedOut;
  } else {
    ++refused;
  }
}

std::vector<Recording> all_recordings() {
  const std::vector<std::string> paths = capture_paths();
  std::vector<Recording> all;
  for (const std::string &path : paths) {
    const simboard::CaptureFile file = simboard::load_capture(path);
    for (size_t t = 0; t < file.transmissions.size(); ++t) {
      all.push_back(Recording{file, t});
    }
  }
  return all;
}

void listed_values(const Recording &recording, float *humidity, float *temperature) {
  listed_values(recording.file.type, recording.file.transmissions.at(recording.transmission).bytes,
                humidity, temperature);
}

simboard::Waveform with_spikes(const simboard::Waveform &answer, const std::vector<size_t> &runs) {
  simboard::Waveform wave;
  for (size_t i = 0; i < answer.size(); ++i) {
    const simboard::Run &run = answer[i];
    if (std::find(runs.begin(), runs.end(), i) == runs.end() || run.ns <= simboard::SPIKE_NS) {
      wave.add(run.high, run.ns);
      continue;
    }
    const uint64_t before = (run.ns - simboard::SPIKE_NS) / 2;
    wave.add(run.high, before);
    wave.add(!run.high, simboard::SPIKE_NS);
    wave.add(run.high, run.ns - simboard::SPIKE_NS - before);
  }
  return wave;
}

namespace {

// The runs that get a spike, for placement p of `spikes` spikes: phases of
// the response and the 40 bits (runs 1 to 82), spread by two strides.
std::vector<size_t> spike_runs(int spikes, size_t p) {
  std::vector<size_t> runs;
  for (int s = 0; s < spikes; ++s) {
    runs.push_back(1 + (p * (s == 0 ? 7 : 13) + static_cast<size_t>(s) * 41) % 82);
  }
  return runs;
}

constexpr size_t SPIKE_PLACEMENTS = 82;

}  // namespace

std::vector<SweepRow> run_sweep(const std::vector<Recording> &recordings,
                                const std::vector<StallModel> &models) {
  std::vector<SweepRow> rows;
  for (const simboard::BoardProfile &board : simboard::BOARD_PROFILES) {
    const ModelProfile profile = {board.pollPeriodNs, board.clock};
    for (const StallModel &model : models) {
      SweepRow row = {board.name, model.name, model.harsh, {}, {}, {}, {}};
      for (const Recording &recording : recordings) {
        const simboard::Waveform &clean =
            recording.file.transmissions.at(recording.transmission).waveform;
        float humidity = 0.0f;
        float temperature = 0.0f;
        listed_values(recording, &humidity, &temperature);
        const size_t spikePlacements = model.spikes > 0 ? SPIKE_PLACEMENTS : 1;
        for (size_t sp = 0; sp < spikePlacements; ++sp) {
          const simboard::Waveform wave =
              model.spikes > 0 ? with_spikes(clean, spike_runs(model.spikes, sp)) : clean;
          for (size_t p = 0; p < model.placements.size(); ++p) {
            const std::vector<simboard::Stall> &plan = model.placements[p];
            const ModelCapture capture = capture_by_model(wave, profile, plan);
            ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
            if (!capture.timedOut) {
              reading.status = dht_decode_capture(recording.file.type, capture.capture,
                                                  &reading.humidity, &reading.temperature);
            }
            const auto asSent = [&](const ModelReading &r) {
              return r.humidity == humidity && r.temperature == temperature;
            };
            row.read.add(reading.status, asSent(reading));
            if (reading.status == DHT_READ_OK && !asSent(reading)) {
              row.wrongCases.push_back(recording.file.name + " t" +
                                       std::to_string(recording.transmission) + " placement " +
                                       std::to_string(p) + " spikes " + std::to_string(sp));
            }
            const ModelReading checked = decode_counts_checked(recording.file.type, capture);
            row.checked.add(checked.status, asSent(checked));
            const ModelReading plain = decode_counts_plain(recording.file.type, capture);
            row.plain.add(plain.status, asSent(plain));
          }
        }
      }
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace dhttest
