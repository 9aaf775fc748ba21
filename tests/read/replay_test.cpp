// Recordings of real sensors, replayed into the board: each transmission
// must decode through the read to what the recording lists, whatever the
// poll rate: from far faster than any Pi polls the BCM block to the
// microsecond or so that a poll of the RP1 takes across PCIe on a Pi 5.

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture_file.h"
#include "recordings.h"

namespace dhttest {
namespace {

struct ReplayCase {
  std::string file;  // empty when the file did not load: `error` says why
  std::string error;
  size_t transmission;
  uint64_t pollPeriodNs;
};

void PrintTo(const ReplayCase &c, std::ostream *out) {
  *out << (c.file.empty() ? c.error : c.file) << " transmission " << c.transmission << " every "
       << c.pollPeriodNs << " ns";
}

std::vector<ReplayCase> replay_cases(std::initializer_list<uint64_t> periods) {
  std::vector<ReplayCase> cases;
  for (const std::string &path : capture_paths()) {
    size_t transmissions = 0;
    std::string error;
    try {
      transmissions = simboard::load_capture(path).transmissions.size();
    } catch (const std::exception &e) {
      error = e.what();
    }
    if (!error.empty() || transmissions == 0) {
      cases.push_back(ReplayCase{"", error.empty() ? path + ": no transmission" : error, 0, 0});
      continue;
    }
    for (size_t t = 0; t < transmissions; ++t) {
      for (const uint64_t period : periods) {
        cases.push_back(ReplayCase{path, "", t, period});
      }
    }
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<ReplayCase> &info) {
  const ReplayCase &c = info.param;
  if (c.file.empty()) {
    return "unreadable_" + std::to_string(info.index);
  }
  return std::filesystem::path(c.file).stem().string() + "_t" + std::to_string(c.transmission) +
         "_at_" + std::to_string(c.pollPeriodNs) + "ns";
}

void replay_and_check(const ReplayCase &c, int pin) {
  ASSERT_TRUE(c.error.empty()) << c.error;
  const simboard::CaptureFile file = simboard::load_capture(c.file);
  const simboard::CaptureTransmission &recorded = file.transmissions[c.transmission];
  ASSERT_TRUE(recorded.checksumOk) << "the recordings used here were all received intact";

  float listedHumidity = 0.0f;
  float listedTemperature = 0.0f;
  listed_values(file.type, recorded.bytes, &listedHumidity, &listedTemperature);
  EXPECT_FLOAT_EQ(listedHumidity, recorded.humidity) << "the file's bytes and values disagree";
  EXPECT_FLOAT_EQ(listedTemperature, recorded.temperature)
      << "the file's bytes and values disagree";

  simboard::set_poll_period_ns(c.pollPeriodNs);
  simboard::attach_sensor(pin, simboard::replay_sensor(file, c.transmission));
  Reading reading = {0, -99.0f, -99.0f};
  reading.status = pi_dht_read(file.type, pin, &reading.humidity, &reading.temperature);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, recorded.humidity);
  EXPECT_FLOAT_EQ(reading.temperature, recorded.temperature);
}

class Replay : public BoardTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(Replay, DecodesTheListedBytes) { replay_and_check(GetParam(), 17); }

INSTANTIATE_TEST_SUITE_P(Recordings, Replay,
                         ::testing::ValuesIn(replay_cases({5, 50, 1000, 10000})), case_name);

// The Pi 5's range of poll periods, through the RP1 window.
class Rp1Replay : public Rp1BoardTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(Rp1Replay, DecodesTheListedBytes) { replay_and_check(GetParam(), 17); }

INSTANTIATE_TEST_SUITE_P(Recordings, Rp1Replay,
                         ::testing::ValuesIn(replay_cases({500, 1000, 1500, 2000})), case_name);

// So that a moved folder cannot make the replays above silently vanish.
TEST(Recordings, AreAllFound) {
  EXPECT_GE(capture_paths().size(), 4u) << "in " << DHT_CAPTURES_DIR;
}

}  // namespace
}  // namespace dhttest
