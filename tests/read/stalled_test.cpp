// The read on a busy Pi: the reading thread stopped by interrupts while the
// sensor answers (simboard/thread_stalls.h), and noise on the line. Over the
// whole sweep (stall_sweep.h: every recording, each board profile, every
// model of stalls, harsher ones included) no answer may come back as a wrong
// reading; clean answers decode at every poll period with each board's
// clock; and the library's own capture on the board agrees with the capture
// model under stalls. The figures are the stall benchmark's.

#include <iterator>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture_model.h"
#include "dht_decode.h"
#include "stall_plans.h"
#include "stall_sweep.h"

namespace dhttest {
namespace {

constexpr uint64_t US = 1000;

TEST(StalledThread, NeverGivesAWrongReadingOverTheWholeSweep) {
  const std::vector<SweptSensor> recordings = recorded_sensors();
  ASSERT_GE(recordings.size(), 5u) << "in " << DHT_CAPTURES_DIR;
  const std::vector<simboard::BoardProfile> profiles(std::begin(simboard::BOARD_PROFILES),
                                                     std::end(simboard::BOARD_PROFILES));
  for (const SweepRow &row : run_sweep(recordings, stall_models(), profiles)) {
    const std::string what = row.profile + ", " + row.model;
    EXPECT_GT(row.read.total(), 0u) << what;
    EXPECT_EQ(row.read.wrong, 0u) << what << ": " << row.wrongCases.front();
    if (row.model == "no stall") {
      EXPECT_EQ(row.read.correct, row.read.total()) << what;
    }
  }
}

// From a fast processor to a poll slower than a 0-high's half, with the
// clock of each kind of Pi: no stall, no reading lost.
TEST(StalledThread, CleanRecordingsDecodeAtEveryPollPeriodWithEachBoardsClock) {
  constexpr uint64_t PERIODS_NS[] = {5, 7, 50, 200, 333, 1000, 2500, 5000, 10000, 13000};
  for (const Recording &recording : all_recordings()) {
    float humidity = 0.0f;
    float temperature = 0.0f;
    listed_values(recording, &humidity, &temperature);
    const simboard::Waveform &wave =
        recording.file.transmissions.at(recording.transmission).waveform;
    for (const simboard::BoardProfile &board : simboard::BOARD_PROFILES) {
      for (const uint64_t period : PERIODS_NS) {
        const ModelReading reading =
            read_by_model(recording.file.type, wave, ModelProfile{period, board.clock});
        const std::string what = recording.file.name + " t" +
                                 std::to_string(recording.transmission) + ", " + board.name +
                                 "'s clock, " + std::to_string(period) + " ns a poll";
        EXPECT_EQ(reading.status, DHT_READ_OK) << what;
        EXPECT_EQ(reading.humidity, humidity) << what;
        EXPECT_EQ(reading.temperature, temperature) << what;
      }
    }
  }
}

// The first run of a 0 bit's high after the response (runs 3, 5, ... are
// the bits' lows, 4, 6, ... their highs).
size_t first_zero_high(const simboard::Waveform &wave) {
  for (size_t run = 4; run + 1 < wave.size(); run += 2) {
    if (wave[run].high && wave[run].ns < 40 * US) {
      return run;
    }
  }
  return 0;
}

// A stall that begins as a 0's high does and outlasts it: no poll sees
// that high, the lows around it come out as one, and the capture has two
// phases fewer. The low is split again and the bit, no longer than the
// stall, is a 0.
TEST(StalledThread, AHighNoPollSawIsSplitOutOfTheLowAroundIt) {
  const std::vector<Recording> recordings = all_recordings();
  for (const Recording &recording : recordings) {
    const simboard::Waveform &wave =
        recording.file.transmissions.at(recording.transmission).waveform;
    const size_t run = first_zero_high(wave);
    ASSERT_NE(run, 0u) << recording.file.name;
    const uint64_t stallNs = wave[run].ns + 4 * US;
    const std::vector<simboard::Stall> stall =
        simboard::stall_once(simboard::run_start_ns(wave, run), stallNs);
    const ModelProfile profile = {simboard::PI34_PROFILE.pollPeriodNs,
                                  simboard::PI34_PROFILE.clock};
    const ModelCapture capture = capture_by_model(wave, profile, stall);
    const ModelCapture clean = capture_by_model(wave, profile);
    // (A sensor that sends more than 40 bits fills the capture either way.)
    if (clean.capture.idled) {
      EXPECT_EQ(capture.capture.phases, clean.capture.phases - 2) << recording.file.name;
    }
    float humidity = 0.0f;
    float temperature = 0.0f;
    listed_values(recording, &humidity, &temperature);
    const ModelReading reading = read_by_model(recording.file.type, wave, profile, stall);
    EXPECT_EQ(reading.status, DHT_READ_OK) << recording.file.name;
    EXPECT_EQ(reading.humidity, humidity) << recording.file.name;
    EXPECT_EQ(reading.temperature, temperature) << recording.file.name;
    EXPECT_NE(decode_counts_checked(recording.file.type, capture).status, DHT_READ_OK)
        << "the counts alone: " << recording.file.name;
  }
}

// Two spikes of noise, each two extra phases far shorter than any real one:
// merged back, they cost no reading. Three are more than a frame is trusted
// with.
TEST(NoisyLine, TwoSpikesAreMergedBackAndThreeAreRefused) {
  for (const Recording &recording : all_recordings()) {
    const simboard::Waveform &wave =
        recording.file.transmissions.at(recording.transmission).waveform;
    float humidity = 0.0f;
    float temperature = 0.0f;
    listed_values(recording, &humidity, &temperature);
    const ModelProfile profile = {simboard::PI34_PROFILE.pollPeriodNs,
                                  simboard::PI34_PROFILE.clock};
    const ModelReading two =
        read_by_model(recording.file.type, with_spikes(wave, {5, 40}), profile);
    EXPECT_EQ(two.status, DHT_READ_OK) << recording.file.name;
    EXPECT_EQ(two.humidity, humidity) << recording.file.name;
    EXPECT_EQ(two.temperature, temperature) << recording.file.name;
    const ModelReading three =
        read_by_model(recording.file.type, with_spikes(wave, {5, 40, 61}), profile);
    EXPECT_EQ(three.status, DHT_READ_CHECKSUM) << recording.file.name;
  }
}

// The checksum settles erased bits only where exactly one candidate passes.
// Bytes 0x02 0x8C 0x01 0x5F, checksum 0xEE.
constexpr uint8_t SENT[5] = {0x02, 0x8C, 0x01, 0x5F, 0xEE};

// `SENT` with the erased bits cleared, as the decoder leaves them.
std::vector<uint8_t> erase(std::vector<int> bits) {
  std::vector<uint8_t> data(SENT, SENT + 5);
  for (const int bit : bits) {
    data[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  }
  return data;
}

TEST(Erasures, OneErasedBitAnywhereIsSettledToTheBitSent) {
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const std::vector<uint8_t> data = erase({bit});
    uint8_t settled[5] = {};
    EXPECT_EQ(dht_settle_erasures(data.data(), &bit, 1, settled), 1) << "bit " << bit;
    EXPECT_EQ(std::vector<uint8_t>(settled, settled + 5), std::vector<uint8_t>(SENT, SENT + 5))
        << "bit " << bit;
  }
}

TEST(Erasures, TwoAtDifferentPlacesInTheirBytesAreSettled) {
  for (int first = 0; first < DHT_DATA_BITS; ++first) {
    for (int second = first + 1; second < DHT_DATA_BITS; ++second) {
      if (first % 8 == second % 8) {
        continue;
      }
      const int erased[2] = {first, second};
      const std::vector<uint8_t> data = erase({first, second});
      uint8_t settled[5] = {};
      ASSERT_EQ(dht_settle_erasures(data.data(), erased, 2, settled), 1)
          << "bits " << first << " and " << second;
      EXPECT_EQ(std::vector<uint8_t>(settled, settled + 5), std::vector<uint8_t>(SENT, SENT + 5));
    }
  }
}

// Two at the same place can trade a 1 for a 0 with the sum unchanged (bit 2
// of byte 1, sent 1, and of byte 2, sent 0), or add one to a data byte and
// to the checksum alike (bit 0 of byte 1 and of byte 4, both sent 0): two
// candidates pass, and the frame is refused.
TEST(Erasures, TwoAtTheSamePlaceThatCanTradeAreNotSettled) {
  // Bit 2 of byte 1 is bit number 13, of byte 2 number 21.
  const int erased[2] = {13, 21};
  const std::vector<uint8_t> data = erase({13, 21});
  uint8_t settled[5] = {};
  EXPECT_EQ(dht_settle_erasures(data.data(), erased, 2, settled), 2);
  const int withChecksum[2] = {15, 39};
  const std::vector<uint8_t> other = erase({15, 39});
  EXPECT_EQ(dht_settle_erasures(other.data(), withChecksum, 2, settled), 2);
}

// The library's own capture on the board, with the board's stalls and clock,
// decodes as the capture model does: same status, same values.
struct BoardStallCase {
  const char *name;
  simboard::BoardProfile board;
  std::vector<simboard::Stall> stalls;
  std::vector<size_t> spikes;
};

void PrintTo(const BoardStallCase &c, std::ostream *out) { *out << c.name; }

class StalledThreadOnTheBoard : public BoardTest,
                                public ::testing::WithParamInterface<BoardStallCase> {};

TEST_P(StalledThreadOnTheBoard, DecodesAsTheCaptureModelDoes) {
  const BoardStallCase &c = GetParam();
  for (const Recording &recording : all_recordings()) {
    const simboard::Waveform wave =
        with_spikes(recording.file.transmissions.at(recording.transmission).waveform, c.spikes);
    simboard::reset();
    simboard::set_poll_period_ns(c.board.pollPeriodNs);
    simboard::set_clock_profile(c.board.clock);
    ASSERT_TRUE(simboard::set_stalls(c.stalls));
    simboard::attach_sensor(17, simboard::sensor_answering(recording.file.type, wave));
    const Reading reading = read(recording.file.type, 17);
    const ModelReading model = read_by_model(
        recording.file.type, wave, ModelProfile{c.board.pollPeriodNs, c.board.clock}, c.stalls);
    const std::string what = recording.file.name + " t" + std::to_string(recording.transmission);
    EXPECT_EQ(reading.status, DHT_READ_OK) << what << ": every case here is within the goals";
    EXPECT_EQ(reading.status, model.status) << what;
    if (model.status == DHT_READ_OK) {
      EXPECT_EQ(reading.humidity, model.humidity) << what;
      EXPECT_EQ(reading.temperature, model.temperature) << what;
    }
  }
}

std::vector<BoardStallCase> board_stall_cases() {
  const uint64_t planNs = 8000 * US;
  std::vector<BoardStallCase> cases = {
      {"pi5_one_stall_of_30us", simboard::PI5_PROFILE, simboard::stall_once(700 * US, 30 * US), {}},
      {"pi5_20us_every_1ms",
       simboard::PI5_PROFILE,
       simboard::stall_every(1000 * US, 130 * US, 20 * US, planNs),
       {}},
      {"pi5_usb_and_tick",
       simboard::PI5_PROFILE,
       simboard::stall_mix(simboard::stall_every(125 * US, 40 * US, 3 * US, planNs),
                           simboard::stall_every(1000 * US, 610 * US, 30 * US, planNs)),
       {}},
      {"pi5_two_spikes", simboard::PI5_PROFILE, {}, {9, 50}},
  };
#ifndef DHT_TESTS_EMULATED
  // 25000 polls a read and more: too slow under an emulator.
  cases.push_back({"pi1_one_stall_of_30us",
                   simboard::PI1_PROFILE,
                   simboard::stall_once(1900 * US, 30 * US),
                   {}});
  cases.push_back({"pi1_20us_every_1ms",
                   simboard::PI1_PROFILE,
                   simboard::stall_every(1000 * US, 480 * US, 20 * US, planNs),
                   {}});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Profiles, StalledThreadOnTheBoard,
                         ::testing::ValuesIn(board_stall_cases()),
                         [](const ::testing::TestParamInfo<BoardStallCase> &info) {
                           return std::string(info.param.name);
                         });

// The same agreement under stalls placed against the answer (one placement
// of each adversarial family, alone and on its background, each on another
// recording), where the read may refuse: what the sweep concludes from the
// capture model holds for the library's own capture.
class PlacedStallsOnTheBoard : public BoardTest,
                               public ::testing::WithParamInterface<simboard::BoardProfile> {};

TEST_P(PlacedStallsOnTheBoard, DecodeAsTheCaptureModelDoes) {
  const simboard::BoardProfile &board = GetParam();
  const std::vector<SweptSensor> sensors = recorded_sensors();
  const std::vector<StallModel> models = adversarial_stall_models();
  for (size_t m = 0; m < models.size(); ++m) {
    const SweptSensor &sensor = sensors[m % sensors.size()];
    const std::vector<simboard::PlacedStalls> plans = models[m].placements(sensor);
    ASSERT_FALSE(plans.empty()) << sensor.name << ", " << models[m].name;
    const simboard::PlacedStalls &plan = plans[plans.size() / 2];
    simboard::reset();
    simboard::set_poll_period_ns(board.pollPeriodNs);
    simboard::set_clock_profile(board.clock);
    ASSERT_TRUE(simboard::set_stalls(plan.stalls));
    simboard::attach_sensor(17, simboard::sensor_answering(sensor.type, sensor.answer));
    const Reading reading = read(sensor.type, 17);
    const ModelReading expected = read_by_model(
        sensor.type, sensor.answer, ModelProfile{board.pollPeriodNs, board.clock}, plan.stalls);
    const std::string what = sensor.name + ", " + plan.where;
    EXPECT_EQ(reading.status, expected.status) << what;
    if (expected.status == DHT_READ_OK) {
      EXPECT_EQ(reading.humidity, expected.humidity) << what;
      EXPECT_EQ(reading.temperature, expected.temperature) << what;
    }
  }
}

std::vector<simboard::BoardProfile> placed_stall_boards() {
#ifdef DHT_TESTS_EMULATED
  // The Pi 5's few polls a read: the others are too slow under an emulator.
  return {simboard::PI5_PROFILE};
#else
  return {simboard::PI34_PROFILE, simboard::PI5_PROFILE};
#endif
}

INSTANTIATE_TEST_SUITE_P(Profiles, PlacedStallsOnTheBoard,
                         ::testing::ValuesIn(placed_stall_boards()),
                         [](const ::testing::TestParamInfo<simboard::BoardProfile> &info) {
                           return info.param.pollPeriodNs == simboard::PI5_PROFILE.pollPeriodNs
                                      ? std::string("pi5")
                                      : std::string("pi34");
                         });

}  // namespace
}  // namespace dhttest
