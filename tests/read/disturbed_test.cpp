// Disturbed transmissions made from the recordings of real sensors (spikes,
// stalls, a missed response, answers cut short): none may be reported as a
// success with other values than the sensor sent, and every clean recording
// must still decode.
//
// Through the board every poll costs a trapped access (several microseconds,
// far more under an emulator), so every disturbed answer is decoded by the
// capture model (capture_model.h) at poll periods from 5 ns to 13 us, and a
// share of them goes through the board itself at the periods where a read is
// cheap, where the two must also agree.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "capture_file.h"
#include "capture_model.h"
#include "disturbances.h"
#include "recordings.h"

namespace dhttest {
namespace {

// The envelope: from a fast processor to a poll slower than a 0-high's half.
// Odd periods too, so that the polls fall differently on the edges.
constexpr uint64_t MODEL_PERIODS_NS[] = {5,    7,    50,    333,   1000,  2500,
                                         5000, 7919, 10000, 11000, 12000, 13000};

// Through the board: a period and every how many-th disturbed answer.
struct BoardSample {
  uint64_t periodNs;
  size_t stride;
};
#ifdef DHT_TESTS_EMULATED
// Under qemu-arm a trapped access costs tens of microseconds.
constexpr BoardSample BOARD_SAMPLES[] = {{13000, 3}, {1000, 11}};
#else
constexpr BoardSample BOARD_SAMPLES[] = {{13000, 1}, {10000, 3}, {1000, 11}, {50, 97}};
#endif

struct Recording {
  std::string file;
  size_t transmission;
};

std::vector<Recording> recordings() {
  std::vector<Recording> all;
  for (const std::string &path : capture_paths()) {
    size_t count = 0;
    try {
      count = simboard::load_capture(path).transmissions.size();
    } catch (const std::exception &) {
      count = 1;  // the test itself reports the failure to load
    }
    for (size_t t = 0; t < count; ++t) {
      all.push_back(Recording{path, t});
    }
  }
  return all;
}

std::string recording_name(const ::testing::TestParamInfo<Recording> &info) {
  return std::filesystem::path(info.param.file).stem().string() + "_t" +
         std::to_string(info.param.transmission);
}

void PrintTo(const Recording &r, std::ostream *out) {
  *out << r.file << " transmission " << r.transmission;
}

class DisturbedRecording : public BoardTest, public ::testing::WithParamInterface<Recording> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    file_ = simboard::load_capture(GetParam().file);
    const simboard::CaptureTransmission &sent = file_.transmissions.at(GetParam().transmission);
    listed_values(file_.type, sent.bytes, &humidity_, &temperature_);
    frames_ = simboard::disturbed_frames(sent.waveform);
  }

  // A failure, or the values sent: never a success with other values.
  void expect_no_false_success(int status, float humidity, float temperature,
                               const std::string &what) {
    if (status == DHT_READ_OK) {
      EXPECT_TRUE(humidity == humidity_ && temperature == temperature_)
          << what << ": status 0 with " << humidity << " %RH, " << temperature << " C; sent "
          << humidity_ << " %RH, " << temperature_ << " C";
    } else {
      EXPECT_TRUE(status == DHT_READ_TIMEOUT || status == DHT_READ_CHECKSUM)
          << what << ": status " << status;
      EXPECT_EQ(humidity, 0.0f) << what;
      EXPECT_EQ(temperature, 0.0f) << what;
    }
  }

  const simboard::Waveform &clean() const {
    return file_.transmissions.at(GetParam().transmission).waveform;
  }

  simboard::CaptureFile file_;
  float humidity_ = 0.0f;
  float temperature_ = 0.0f;
  std::vector<simboard::DisturbedFrame> frames_;
};

TEST_P(DisturbedRecording, NeverDecodesToOtherValuesByModel) {
  ASSERT_GE(frames_.size(), 2u * 82u + 1u) << "the generator made no frames of this recording";
  // Outcome counts per kind, for the figures printed at the end.
  std::map<std::string, int> outcomes;
  for (const uint64_t period : MODEL_PERIODS_NS) {
    const ModelReading cleanReading = read_by_model(file_.type, clean(), period);
    EXPECT_EQ(cleanReading.status, DHT_READ_OK) << "the clean recording at " << period << " ns";
    expect_no_false_success(cleanReading.status, cleanReading.humidity, cleanReading.temperature,
                            "the clean recording at " + std::to_string(period) + " ns");
    for (const simboard::DisturbedFrame &frame : frames_) {
      const ModelReading reading = read_by_model(file_.type, frame.wave, period);
      expect_no_false_success(reading.status, reading.humidity, reading.temperature,
                              describe(frame) + " at " + std::to_string(period) + " ns");
      const char *kind = frame.kind == simboard::DisturbanceKind::Spike   ? "spike"
                         : frame.kind == simboard::DisturbanceKind::Stall ? "stall"
                         : frame.kind == simboard::DisturbanceKind::MissedResponse
                             ? "missed response"
                             : "cut short";
      const char *outcome = reading.status == DHT_READ_OK        ? "decoded as sent"
                            : reading.status == DHT_READ_TIMEOUT ? "timeout"
                                                                 : "refused (-2)";
      ++outcomes[std::string(kind) + ": " + outcome];
    }
  }
  std::cout << GetParam().file << " transmission " << GetParam().transmission << ", "
            << frames_.size() << " disturbed answers at " << std::size(MODEL_PERIODS_NS)
            << " poll periods:\n";
  for (const auto &[what, count] : outcomes) {
    std::cout << "  " << what << ": " << count << "\n";
  }
}

TEST_P(DisturbedRecording, NeverDecodesToOtherValuesOnTheBoard) {
  for (const BoardSample &sample : BOARD_SAMPLES) {
    simboard::set_poll_period_ns(sample.periodNs);
    for (size_t i = 0; i < frames_.size(); i += sample.stride) {
      const simboard::DisturbedFrame &frame = frames_[i];
      // Answers cut short time out after the poll limit, the slowest reads
      // of all: a few of them are enough here.
      if (frame.kind == simboard::DisturbanceKind::CutAfter && frame.phase % 20 != 2) {
        continue;
      }
      simboard::reset();
      simboard::set_poll_period_ns(sample.periodNs);
      simboard::attach_sensor(17, simboard::sensor_answering(file_.type, frame.wave));
      const Reading reading = read(file_.type, 17);
      const std::string what = describe(frame) + " at " + std::to_string(sample.periodNs) + " ns";
      expect_no_false_success(reading.status, reading.humidity, reading.temperature, what);
      const ModelReading model = read_by_model(file_.type, frame.wave, sample.periodNs);
      EXPECT_EQ(reading.status, model.status) << what << ": board and capture model disagree";
      EXPECT_EQ(reading.humidity, model.humidity) << what;
      EXPECT_EQ(reading.temperature, model.temperature) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, DisturbedRecording, ::testing::ValuesIn(recordings()),
                         recording_name);

// The model's counting on a waveform whose counts are known: a phase of n
// poll periods, aligned with the polls, is counted n - 1 times, and with a
// clock that costs nothing the edge times are n periods apart. The capture
// goes on to the low after the 40 bits and ends when the line idles.
TEST(CaptureModel, CountsAPhaseOfNPeriodsAsNMinusOnePolls) {
  constexpr uint64_t PERIOD_NS = 1000;
  const ModelProfile profile = {PERIOD_NS, {0, 0, 1}};
  simboard::Waveform wave;
  wave.add(true, 30 * PERIOD_NS);  // the pull-up: every poll of it counted by the wait
  std::vector<uint32_t> expected;
  std::vector<uint32_t> expectedTicks;
  for (uint32_t i = 0; i < DHT_PULSE_COUNT; ++i) {
    // The response 40 periods a phase, the others 10 to 16: a high past
    // twice the response pair would be the idle line.
    const uint32_t periods = i < 2 ? 40 : 10 + i % 7;
    wave.add(i % 2 != 0, periods * PERIOD_NS);
    expected.push_back(periods - 1);
    expectedTicks.push_back(periods * PERIOD_NS);
  }
  wave.add(false, 50 * PERIOD_NS);
  const ModelCapture capture = capture_by_model(wave, profile);
  ASSERT_FALSE(capture.timedOut);
  EXPECT_TRUE(capture.capture.idled);
  ASSERT_EQ(capture.capture.phases, DHT_PULSE_COUNT + 1);
  EXPECT_EQ(capture.capture.waitPolls, 29u);
  EXPECT_EQ(std::vector<uint32_t>(capture.capture.counts, capture.capture.counts + DHT_PULSE_COUNT),
            expected);
  EXPECT_EQ(capture.capture.counts[DHT_PULSE_COUNT], 49u);
  std::vector<uint32_t> ticks;
  for (int i = 0; i < DHT_PULSE_COUNT; ++i) {
    ticks.push_back(capture.capture.edges[i + 2] - capture.capture.edges[i + 1]);
  }
  EXPECT_EQ(ticks, expectedTicks);

  // Without the final low the last high is the idle line: the capture ends
  // one phase short of a whole answer.
  simboard::Waveform cut;
  for (size_t i = 0; i + 1 < wave.size(); ++i) {
    cut.add(wave[i].high, wave[i].ns);
  }
  const ModelCapture cutCapture = capture_by_model(cut, profile);
  EXPECT_FALSE(cutCapture.timedOut);
  EXPECT_TRUE(cutCapture.capture.idled);
  EXPECT_EQ(cutCapture.capture.phases, DHT_PULSE_COUNT - 1);
  EXPECT_EQ(read_by_model(22, cut, profile).status, DHT_READ_TIMEOUT);
}

// So that a moved folder cannot make the cases above silently vanish.
TEST(DisturbedRecordings, AreAllFound) {
  EXPECT_GE(recordings().size(), 5u) << "in " << DHT_CAPTURES_DIR;
}

}  // namespace
}  // namespace dhttest
