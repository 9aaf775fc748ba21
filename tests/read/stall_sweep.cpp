/*
 * Builds the lists of stall models and runs sensors through them, tallying how each answer is
 * read. A model carries a function that turns a sensor into plans of stalls. run_sweep calls it
 * once per sensor and model, adds any noise spikes to the waveform, captures that waveform on each
 * board profile and decodes the one capture three ways into the same row. The rows are laid out
 * before the first capture and found again by arithmetic, so their order (profile, model, family)
 * is a contract that callers index by too. No state outlives a call, and the benchmark runs
 * several sweeps in parallel threads.
 */
#include "stall_sweep.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "dht_decode.h"
#include "disturbances.h"
#include "recordings.h"

namespace dhttest {

namespace {

using simboard::PlacedStalls;
using Plans = std::vector<PlacedStalls>;

// Durations here are in nanoseconds, so 20 * US is 20000.
constexpr uint64_t US = 1000;
// Stalls are planned over the whole capture: the answer (about 5 ms) and
// the idle line after it.
constexpr uint64_t PLAN_NS = 8000 * US;
// Placements of one stall: across the answer, a prime step apart so that
// they fall differently on every phase.
constexpr uint64_t ONCE_STEP_NS = 23 * US;
constexpr uint64_t ANSWER_NS = 4600 * US;

// The callers pass plans.size() before the push, so the names count from "placement 0". A plan's
// name is also how the counterexample tests find it again.
PlacedStalls numbered(size_t p, std::vector<simboard::Stall> stalls) {
  return PlacedStalls{"placement " + std::to_string(p), std::move(stalls)};
}

// The stall's start moves while its length stays: 4600 / 23 gives 200 plans, the last one starting
// at 4577 us.
Plans once(uint64_t ns) {
  Plans plans;
  for (uint64_t at = 0; at < ANSWER_NS; at += ONCE_STEP_NS) {
    plans.push_back(numbered(plans.size(), simboard::stall_once(at, ns)));
  }
  return plans;
}

// A periodic source at `phases` evenly spread phases of its period.
Plans every(uint64_t period, uint64_t ns, int phases) {
  Plans plans;
  for (int p = 0; p < phases; ++p) {
    // Multiplying before dividing keeps the integer phases even: 125 us in 25 phases starts at 0,
    // 5, 10 us and so on, where p / phases alone would be 0 for every p.
    plans.push_back(
        numbered(plans.size(), simboard::stall_every(period, period * p / phases, ns, PLAN_NS)));
  }
  return plans;
}

// With 40 phases, the factor 7 shares no divisor with 40, so the first source still passes through
// all of its phases once. At p = 1 it starts at 7/40 of 125 us (21.875 us) and the second at 1/40
// of 1 ms (25 us).
Plans mixed(uint64_t periodA, uint64_t nsA, uint64_t periodB, uint64_t nsB, int phases) {
  Plans plans;
  for (int p = 0; p < phases; ++p) {
    // The two sources' phases move at different steps: every pairing.
    plans.push_back(numbered(
        plans.size(),
        simboard::stall_mix(
            simboard::stall_every(periodA, periodA * ((p * 7) % phases) / phases, nsA, PLAN_NS),
            simboard::stall_every(periodB, periodB * p / phases, nsB, PLAN_NS))));
  }
  return plans;
}

// The loop index is the seed and also the plan's name, so a reported "seed 12" can be planned
// again from its name.
Plans random(uint64_t gap, uint64_t minNs, uint64_t maxNs, int seeds) {
  Plans plans;
  for (int seed = 0; seed < seeds; ++seed) {
    plans.push_back(PlacedStalls{
        "seed " + std::to_string(seed),
        simboard::stall_random(static_cast<uint64_t>(seed), gap, minNs, maxNs, PLAN_NS)});
  }
  return plans;
}

// A model whose placements are the same for every answer.
StallModel fixed(const std::string &name, StallKind kind, int spikes, uint64_t spikeNs,
                 const Plans &plans) {
  // The lambda holds its own copy of the plans. The argument is often a temporary that is gone by
  // the time the sweep calls placements.
  return StallModel{name, kind, spikes, spikeNs, [plans](const SweptSensor &) { return plans; }};
}

// With 0 spikes the sweep uses the answer as it is, so the spike length given here has no effect.
StallModel fixed(const std::string &name, StallKind kind, const Plans &plans) {
  return fixed(name, kind, 0, simboard::SPIKE_NS, plans);
}

}  // namespace

std::vector<StallModel> stall_models() {
  constexpr StallKind GOAL = StallKind::Goal;
  constexpr StallKind HARSH = StallKind::Harsh;
  // One plan without stalls, not an empty list: the sweep captures once per plan, so an empty list
  // would leave the model's rows without answers. The models with spikes alone rely on this too.
  const Plans none = {PlacedStalls{"no stall", {}}};
  return {
      fixed("no stall", GOAL, none),
      fixed("one stall of 20 us", GOAL, once(20 * US)),
      fixed("one stall of 30 us", GOAL, once(30 * US)),
      fixed("20 us every 1 ms", GOAL, every(1000 * US, 20 * US, 40)),
      fixed("10 us every 125 us", GOAL, every(125 * US, 10 * US, 25)),
      fixed("3 us every 125 us and 30 us every 1 ms", GOAL,
            mixed(125 * US, 3 * US, 1000 * US, 30 * US, 40)),
      fixed("5 to 30 us at random, one every 500 us", StallKind::Ordinary,
            random(500 * US, 5 * US, 30 * US, 40)),
      fixed("two 0.5 us spikes of noise", GOAL, 2, simboard::SPIKE_NS, none),
      fixed("two 1 us spikes of noise", GOAL, 2, 1000, none),
      fixed("one stall of 60 us", HARSH, once(60 * US)),
      fixed("50 us every 1 ms", HARSH, every(1000 * US, 50 * US, 40)),
      fixed("20 us every 125 us", HARSH, every(125 * US, 20 * US, 25)),
      fixed("5 to 100 us at random, one every 200 us", HARSH,
            random(200 * US, 5 * US, 100 * US, 40)),
      fixed("one 0.5 us spike and 30 us every 1 ms", HARSH, 1, simboard::SPIKE_NS,
            every(1000 * US, 30 * US, 8)),
  };
}

std::vector<StallModel> adversarial_stall_models() {
  using Placer = std::function<Plans(const SweptSensor &)>;
  struct Family {
    const char *name;
    Placer placer;
  };
  // The names are looked up as exact text by the counterexample tests, alone and with the
  // background's suffix. A change of wording or durations has to be made there as well.
  const std::vector<Family> families = {
      {"one of 10 to 120 us across an edge, or ending just before or after one",
       [](const SweptSensor &s) {
         return simboard::stalls_across_edges(
             s.answer, {10 * US, 25 * US, 40 * US, 60 * US, 90 * US, 120 * US});
       }},
      {"one of 10 to 50 us inside a 1's high",
       [](const SweptSensor &s) {
         return simboard::stalls_inside_one_highs(s.answer, s.bytes,
                                                  {10 * US, 25 * US, 35 * US, 50 * US});
       }},
      {"one hiding a whole phase or bit",
       [](const SweptSensor &s) { return simboard::stalls_hiding_phases(s.answer); }},
      {"two of 20 or 40 us in one byte",
       [](const SweptSensor &s) {
         return simboard::two_stalls_in_one_byte(s.answer, {20 * US, 40 * US});
       }},
      {"two of 25 to 50 us in the highs of two 1-bits whose reading as 0 keeps the checksum",
       [](const SweptSensor &s) {
         return simboard::stalls_in_checksum_keeping_pairs(s.answer, s.bytes,
                                                           {25 * US, 35 * US, 50 * US});
       }},
  };
  constexpr uint64_t BACKGROUND_PERIOD_NS = 100 * US;
  constexpr uint64_t BACKGROUND_NS = 12 * US;
  std::vector<StallModel> models;
  for (const Family &family : families) {
    models.push_back(
        StallModel{family.name, StallKind::Harsh, 0, simboard::SPIKE_NS, family.placer});
  }
  // A long stall at every start 3 us apart (under the shortest phase): the
  // placements between the edges' too. Alone only: on a background it would
  // be the longest family by far, and the background is swept with the others.
  constexpr uint64_t SLIDE_STEP_NS = 3 * US;
  models.push_back(StallModel{"one of 45 to 160 us starting every 3 us across the answer",
                              StallKind::Harsh, 0, simboard::SPIKE_NS, [](const SweptSensor &s) {
                                return simboard::stalls_sliding_across(
                                    s.answer, {45 * US, 80 * US, 120 * US, 160 * US},
                                    SLIDE_STEP_NS);
                              }});
  for (const Family &family : families) {
    // Copied because families is local to this function, while the lambda lives on in the returned
    // model.
    const Placer placer = family.placer;
    models.push_back(StallModel{
        std::string(family.name) + ", on 12 us every 100 us", StallKind::Harsh, 0,
        simboard::SPIKE_NS, [placer](const SweptSensor &s) {
          return simboard::on_background(placer(s), BACKGROUND_PERIOD_NS, BACKGROUND_NS, PLAN_NS);
        }});
  }
  return models;
}

// Adds to exactly one counter, so total() is the number of answers tried. asSent matters only for
// DHT_READ_OK, and any status besides OK and timeout counts as refused.
void Outcomes::add(int status, bool asSent) {
  if (status == DHT_READ_OK) {
    ++(asSent ? correct : wrong);
  } else if (status == DHT_READ_TIMEOUT) {
    ++timedOut;
  } else {
    ++refused;
  }
}

void Outcomes::add(const Outcomes &other) {
  correct += other.correct;
  refused += other.refused;
  timedOut += other.timedOut;
  wrong += other.wrong;
}

std::vector<Recording> all_recordings() {
  const std::vector<std::string> paths = capture_paths();
  std::vector<Recording> all;
  for (const std::string &path : paths) {
    const simboard::CaptureFile file = simboard::load_capture(path);
    for (size_t t = 0; t < file.transmissions.size(); ++t) {
      // Each recording carries its own copy of the whole capture file, with the index of its
      // transmission, so it stands without the others.
      all.push_back(Recording{file, t});
    }
  }
  return all;
}

void listed_values(const Recording &recording, float *humidity, float *temperature) {
  // at() throws if the index is beyond the file's transmissions.
  listed_values(recording.file.type, recording.file.transmissions.at(recording.transmission).bytes,
                humidity, temperature);
}

simboard::Waveform with_spikes(const simboard::Waveform &answer, const std::vector<size_t> &runs,
                               uint64_t spikeNs) {
  simboard::Waveform wave;
  for (size_t i = 0; i < answer.size(); ++i) {
    const simboard::Run &run = answer[i];
    // A run no longer than the spike is copied whole, since the unsigned subtraction below would
    // wrap around. A run listed twice still gets one spike.
    if (std::find(runs.begin(), runs.end(), i) == runs.end() || run.ns <= spikeNs) {
      wave.add(run.high, run.ns);
      continue;
    }
    // The three parts add up to the old length, so later edges stay where they were: a 70 us run
    // with a 0.5 us spike becomes 34.75, 0.5 and 34.75 us. An odd nanosecond goes to the last
    // part.
    const uint64_t before = (run.ns - spikeNs) / 2;
    wave.add(run.high, before);
    wave.add(!run.high, spikeNs);
    wave.add(run.high, run.ns - spikeNs - before);
  }
  return wave;
}

namespace {

// The runs that get a spike, for placement p of `spikes` spikes: phases of
// the response and the 40 bits (runs 1 to 82), spread by two strides.
std::vector<size_t> spike_runs(int spikes, size_t p) {
  std::vector<size_t> runs;
  for (int s = 0; s < spikes; ++s) {
    // Strides 7 and 13 share no divisor with 82, so each spike visits all 82 runs. The shift of 41
    // keeps two spikes apart at every p: they would meet only if 6p left 41 modulo 82, and 6p
    // leaves an even rest. p = 0 gives runs 1 and 42, p = 1 gives 8 and 55. A third spike would
    // fall on the first one's run at p = 0.
    runs.push_back(1 + (p * (s == 0 ? 7 : 13) + static_cast<size_t>(s) * 41) % 82);
  }
  return runs;
}

// One full cycle of spike_runs: p = 82 would repeat p = 0.
constexpr size_t SPIKE_PLACEMENTS = 82;

// Empty without spikes, so a report of stalls alone gets no extra words.
std::string spikes_text(const std::vector<size_t> &runs) {
  std::string text;
  for (const size_t run : runs) {
    text += (text.empty() ? "; spikes in the " : " and the ") + simboard::run_name(run);
  }
  return text;
}

}  // namespace

std::vector<SweepRow> run_sweep(const std::vector<SweptSensor> &sensors,
                                const std::vector<StallModel> &models,
                                const std::vector<simboard::BoardProfile> &profiles,
                                SweepDepth depth) {
  // Only families that the given sensors have, in the order of SENSOR_FAMILIES. A sweep of one
  // sensor thus gives one row per profile and model.
  std::vector<std::string> families;
  for (const char *family : SENSOR_FAMILIES) {
    if (std::any_of(sensors.begin(), sensors.end(),
                    [&](const SweptSensor &s) { return s.family == family; })) {
      families.emplace_back(family);
    }
  }
  std::vector<SweepRow> rows;
  for (const simboard::BoardProfile &board : profiles) {
    for (const StallModel &model : models) {
      for (const std::string &family : families) {
        rows.push_back(SweepRow{
            board.name, model.name, family, model.kind == StallKind::Harsh, {}, {}, {}, {}});
      }
    }
  }
  // A stride of 0 means every placement; it would otherwise divide by zero below.
  const size_t stride = depth.stride == 0 ? 1 : depth.stride;
  for (size_t s = 0; s < sensors.size(); ++s) {
    const SweptSensor &sensor = sensors[s];
    // This index is valid only if the sensor's family is one of SENSOR_FAMILIES.
    const size_t family = static_cast<size_t>(
        std::find(families.begin(), families.end(), sensor.family) - families.begin());
    for (size_t m = 0; m < models.size(); ++m) {
      const StallModel &model = models[m];
      const Plans plans = model.placements(sensor);
      const size_t spikePlacements = model.spikes > 0 ? SPIKE_PLACEMENTS : 1;
      // Starting at the sensor's index shifts the subset: with stride 7, sensor 0 runs placements
      // 0, 7, 14 and sensor 1 runs 6, 13, 20. The count goes on across the spike placements and
      // starts afresh for each model.
      size_t placement = s;
      for (size_t sp = 0; sp < spikePlacements; ++sp) {
        const std::vector<size_t> spikes =
            model.spikes > 0 ? spike_runs(model.spikes, sp) : std::vector<size_t>();
        const simboard::Waveform wave =
            spikes.empty() ? sensor.answer : with_spikes(sensor.answer, spikes, model.spikeNs);
        for (const PlacedStalls &plan : plans) {
          // The counter also moves on for skipped placements, and the test stands outside the
          // profile loop so that each profile gets the same subset.
          if (placement++ % stride != 0) {
            continue;
          }
          for (size_t b = 0; b < profiles.size(); ++b) {
            const simboard::BoardProfile &board = profiles[b];
            // Must match the nesting that filled rows: with 14 models and 6 families, profile 1,
            // model 2, family 3 is row (14 + 2) * 6 + 3 = 99. The reference stays valid because
            // rows no longer grows.
            SweepRow &row = rows[(b * models.size() + m) * families.size() + family];
            const ModelProfile profile = {board.pollPeriodNs, board.clock};
            const ModelCapture capture = capture_by_model(wave, profile, plan.stalls);
            // Stands as the result when the capture timed out, as the decoder is then not called.
            ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
            if (!capture.timedOut) {
              reading.status = dht_decode_capture(sensor.type, capture.capture, &reading.humidity,
                                                  &reading.temperature);
            }
            const auto asSent = [&](const ModelReading &r) {
              // Compared exactly, without a tolerance: a reading off by the smallest step is
              // wrong.
              return r.humidity == sensor.humidity && r.temperature == sensor.temperature;
            };
            row.read.add(reading.status, asSent(reading));
            // The limit bounds the descriptions, not the count, which add() has already raised.
            if (reading.status == DHT_READ_OK && !asSent(reading) &&
                row.wrongCases.size() < depth.wrongCasesKept) {
              char values[64];
              snprintf(
                  values, sizeof values, "read %.1f %%RH %.1f C, sent %.1f %%RH %.1f C",
                  static_cast<double>(reading.humidity), static_cast<double>(reading.temperature),
                  static_cast<double>(sensor.humidity), static_cast<double>(sensor.temperature));
              // Starts with the sensor's name and the plan's, the two texts a counterexample test
              // needs besides the row's profile and model.
              row.wrongCases.push_back(sensor.name + "; " + plan.where + " (" +
                                       simboard::describe_stalls(plan.stalls) + ")" +
                                       spikes_text(spikes) + ": " + values);
            }
            // Both count decoders get the same capture as the read, timed out or not, so the three
            // tallies differ by decoding alone.
            const ModelReading checked = decode_counts_checked(sensor.type, capture);
            row.checked.add(checked.status, asSent(checked));
            const ModelReading plain = decode_counts_plain(sensor.type, capture);
            row.plain.add(plain.status, asSent(plain));
          }
        }
      }
    }
  }
  return rows;
}

}  // namespace dhttest
