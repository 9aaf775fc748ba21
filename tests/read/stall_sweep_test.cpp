// The busy-Pi sweep over sensors the project did not record (swept_sensors.h)
// and stalls placed against each answer (simboard/adversarial_stalls.h): on
// every board profile, for every family of sensors, no stall model, however
// harsh, may give a wrong reading, and the goal rows read at least 99 % of
// the answers correctly. And the cases that the sweep once found read wrong,
// one by one. The figures are the stall benchmark's.
//
// The default build sweeps every placement; a sanitizer's or an emulator's
// build a deterministic subset of the harsher ones (every stride-th
// placement, a different one for each sensor), the same every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "capture_model.h"
#include "dht_timed_decode.h"
#include "stall_sweep.h"

namespace dhttest {
namespace {

#if defined(DHT_TESTS_EMULATED)
constexpr size_t SWEEP_STRIDE = 13;
#elif defined(DHT_TESTS_SANITIZED)
constexpr size_t SWEEP_STRIDE = 7;
#else
constexpr size_t SWEEP_STRIDE = 1;
#endif

// The share of the goal rows' answers that must be read correctly, in
// percent: the figure the README publishes as the least on any profile.
constexpr double GOAL_PERCENT = 99.0;

struct SweepCase {
  simboard::BoardProfile board;
  const char *family;
  const char *shortName;
};

std::string case_name(const SweepCase &c) {
  std::string name = std::string(c.board.name) + "_" + c.shortName;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '/'; }, '_');
  return name;
}

void PrintTo(const SweepCase &c, std::ostream *out) { *out << case_name(c); }

std::vector<SweptSensor> sensors_of(const char *family) {
  std::vector<SweptSensor> sensors = every_swept_sensor();
  sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                               [&](const SweptSensor &s) { return s.family != family; }),
                sensors.end());
  return sensors;
}

class StallSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(StallSweep, NeverReadsWrongUnderAnyStallModel) {
  const SweepCase &c = GetParam();
  const std::vector<SweptSensor> sensors = sensors_of(c.family);
  ASSERT_FALSE(sensors.empty()) << c.family;
  std::vector<StallModel> models = stall_models();
  const std::vector<StallModel> adversarial = adversarial_stall_models();
  models.insert(models.end(), adversarial.begin(), adversarial.end());
  SweepDepth depth;
  depth.stride = SWEEP_STRIDE;
  depth.wrongCasesKept = 5;
  for (const SweepRow &row : run_sweep(sensors, models, {c.board}, depth)) {
    const std::string what = row.profile + ", " + row.model + ", " + row.family;
    EXPECT_GT(row.read.total(), 0u) << what;
    EXPECT_EQ(row.read.wrong, 0u) << what << " of " << row.read.total() << ", e.g.\n  "
                                  << (row.wrongCases.empty() ? "" : row.wrongCases.front());
    for (size_t i = 1; i < row.wrongCases.size(); ++i) {
      ADD_FAILURE() << "also: " << row.wrongCases[i];
    }
  }
}

TEST_P(StallSweep, ReadsTheGoalRowsAtLeast99PercentCorrectly) {
  const SweepCase &c = GetParam();
  std::vector<StallModel> goals = stall_models();
  goals.erase(std::remove_if(goals.begin(), goals.end(),
                             [](const StallModel &m) { return m.kind != StallKind::Goal; }),
              goals.end());
  // Every placement on every build: a share over a subset would be another
  // figure, and the goal rows alone are quick.
  for (const SweepRow &row : run_sweep(sensors_of(c.family), goals, {c.board})) {
    ASSERT_GT(row.read.total(), 0u);
    const double percent =
        100.0 * static_cast<double>(row.read.correct) / static_cast<double>(row.read.total());
    EXPECT_GE(percent, GOAL_PERCENT)
        << row.profile << ", " << row.model << ", " << row.family << ": " << row.read.correct
        << " of " << row.read.total() << " (refused " << row.read.refused << ", timed out "
        << row.read.timedOut << ")";
  }
}

std::vector<SweepCase> sweep_cases() {
  struct Family {
    const char *family;
    const char *shortName;
  };
  const Family families[] = {{RECORDED, "recorded"},   {SCALED, "scaled"},
                             {RESAMPLED, "resampled"}, {JITTERED, "jittered"},
                             {DRIFTING, "drifting"},   {MODELLED, "modelled"}};
  static_assert(std::size(families) == std::size(SENSOR_FAMILIES), "every family swept");
  std::vector<SweepCase> cases;
  for (const simboard::BoardProfile &board : simboard::BOARD_PROFILES) {
    for (const Family &family : families) {
      cases.push_back(SweepCase{board, family.family, family.shortName});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ProfilesAndSensors, StallSweep, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                           return case_name(info.param);
                         });

// Cases the sweep found read wrong, each the exact sensor, profile and
// placement of its report (read_stall_benchmark --all-wrong): read again
// here by name, so that each is a test of its own, on every build.
struct Counterexample {
  const char *name;
  const char *sensor;
  simboard::BoardProfile board;
  const char *model;
  const char *placement;
};

void PrintTo(const Counterexample &c, std::ostream *out) { *out << c.name; }

class StallCounterexample : public ::testing::TestWithParam<Counterexample> {};

TEST_P(StallCounterexample, IsNotReadWrong) {
  const Counterexample &c = GetParam();
  const std::vector<SweptSensor> sensors = every_swept_sensor();
  const auto sensor = std::find_if(sensors.begin(), sensors.end(),
                                   [&](const SweptSensor &s) { return s.name == c.sensor; });
  ASSERT_NE(sensor, sensors.end()) << c.sensor;
  std::vector<StallModel> models = stall_models();
  const std::vector<StallModel> adversarial = adversarial_stall_models();
  models.insert(models.end(), adversarial.begin(), adversarial.end());
  const auto model = std::find_if(models.begin(), models.end(),
                                  [&](const StallModel &m) { return m.name == c.model; });
  ASSERT_NE(model, models.end()) << c.model;
  const std::vector<simboard::PlacedStalls> plans = model->placements(*sensor);
  const auto plan = std::find_if(plans.begin(), plans.end(), [&](const simboard::PlacedStalls &p) {
    return p.where == c.placement;
  });
  ASSERT_NE(plan, plans.end()) << c.placement;
  const ModelReading reading =
      read_by_model(sensor->type, sensor->answer, ModelProfile{c.board.pollPeriodNs, c.board.clock},
                    plan->stalls);
  if (reading.status == DHT_READ_OK) {
    EXPECT_EQ(reading.humidity, sensor->humidity);
    EXPECT_EQ(reading.temperature, sensor->temperature);
  }
}

constexpr const char *ACROSS_AN_EDGE =
    "one of 10 to 120 us across an edge, or ending just before or after one";
constexpr const char *ACROSS_AN_EDGE_ON_BACKGROUND =
    "one of 10 to 120 us across an edge, or ending just before or after one, on 12 us every "
    "100 us";
constexpr const char *HIDING_ON_BACKGROUND =
    "one hiding a whole phase or bit, on 12 us every 100 us";
constexpr const char *CHECKSUM_PAIR =
    "two of 25 to 50 us in the highs of two 1-bits whose reading as 0 keeps the checksum";
constexpr const char *CHECKSUM_PAIR_ON_BACKGROUND =
    "two of 25 to 50 us in the highs of two 1-bits whose reading as 0 keeps the checksum, on 12 "
    "us every 100 us";

INSTANTIATE_TEST_SUITE_P(
    FoundBySweep, StallCounterexample,
    ::testing::Values(
        // A 1 lost: 27 C read as 26 C.
        Counterexample{"pi34_dht11_drifting_90us_after_an_edge",
                       "dht11_1mhz.txt t0, drifting from 1200 to 800/1000", simboard::PI34_PROFILE,
                       ACROSS_AN_EDGE, "90 us from just after the edge into the bit 23 low"},
        Counterexample{"pi1_dht11_recorded_90us_after_an_edge_on_background", "dht11_1mhz.txt t0",
                       simboard::PI1_PROFILE, ACROSS_AN_EDGE_ON_BACKGROUND,
                       "90 us from just after the edge into the bit 23 low, on 12 us every 100 us "
                       "from 22 us"},
        Counterexample{"pi1_am2301_scaled_hiding_a_bit_on_background",
                       "am2301_24mhz.txt t0, scaled by 800/1000", simboard::PI1_PROFILE,
                       HIDING_ON_BACKGROUND,
                       "hiding the whole bit 28, from 2 us before to 2 us after it, on 12 us every "
                       "100 us from 92 us"},
        // Two 1s read as 0s that keep the checksum.
        Counterexample{"pi1_am2301_resampled_checksum_pair",
                       "am2301_24mhz.txt t0, resampled at 100 kHz", simboard::PI1_PROFILE,
                       CHECKSUM_PAIR,
                       "50 us in the bit 6 high, just after its rise, and in the bit 38 high, just "
                       "after its rise"},
        Counterexample{"pi34_am2302_recorded_checksum_pair_on_background", "am2302_1mhz.txt t0",
                       simboard::PI34_PROFILE, CHECKSUM_PAIR_ON_BACKGROUND,
                       "35 us in the bit 8 high, centred in it, and in the bit 24 high, just after "
                       "its rise, on 12 us every 100 us from 84 us"}),
    [](const ::testing::TestParamInfo<Counterexample> &info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace dhttest
