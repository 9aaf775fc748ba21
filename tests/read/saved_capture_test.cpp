// Captures kept by dht-read --save-captures: a failed read's capture, saved
// and parsed back, is the same capture and replays through the library's
// decoding to the same status; every capture in tests/data/field_captures/
// replays to the status it was saved with (or to the reading its "expect"
// line names).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "dht_models.h"
// The read's decoding entry point: dht_decode.h where the decoding has one,
// else beside the timed decoding.
#if __has_include("dht_decode.h")
#include "dht_decode.h"
#else
#include "dht_timed_decode.h"
#endif
#include "pi_dht_capture.h"
#include "saved_capture.h"
#include "stall_plans.h"
#include "stall_sweep.h"

namespace {

// What the read does after its capture (pi_dht_read.cpp), on a saved one.
int replay(const pi_dht_capture &saved, float *humidity, float *temperature) {
  *humidity = 0.0f;
  *temperature = 0.0f;
  if (saved.ended == DHT_CAPTURE_NOT_MADE) {
    return saved.status;  // refused before the line was touched: nothing to decode
  }
  // A capture that ran to its limit, or whose phase count does not exceed DHT_RESPONSE_HIGH, is a
  // timeout by itself. It returns here, with both values still 0, and the decoder below is not
  // called for it.
  if (saved.ended == DHT_CAPTURE_AT_LIMIT || saved.phases <= DHT_RESPONSE_HIGH) {
    return DHT_READ_TIMEOUT;
  }
  // Starts from zero, so that a field not copied below holds nothing left over. There are two more
  // edges than counts, hence the longer second copy.
  DhtCapture capture = {};
  std::copy(saved.counts, saved.counts + DHT_CAPTURE_PHASES, capture.counts);
  std::copy(saved.edges, saved.edges + DHT_CAPTURE_PHASES + 2, capture.edges);
  capture.waitPolls = saved.wait_polls;
  capture.phases = saved.phases;
  // Of the endings that get this far, only DHT_CAPTURE_IDLED sets the flag.
  capture.idled = saved.ended == DHT_CAPTURE_IDLED;
  return dht_decode_capture(saved.type, capture, humidity, temperature);
}

const simboard::DhtBytes SENT = simboard::encode_values(22, 61.3f, 24.9f);

// One way to make a read fail on the simulated board. With `attached` false the sensor is ignored
// and nothing is put on the line; `pollNs` is the time of one poll, and is also saved with the
// capture.
struct Failure {
  const char *name;
  bool attached;
  simboard::Sensor sensor;
  std::vector<simboard::Stall> stalls;
  uint64_t pollNs;
};

// Each case must end in a status other than DHT_READ_OK, which the test below asserts. Stall times
// are in nanoseconds: the second stall starts at 2.5 ms and lasts 5 ms, to 7.5 ms, by when the
// sensor has finished.
std::vector<Failure> failures() {
  const simboard::Waveform clean = simboard::dht_answer(SENT);
  // Flips one bit of the checksum byte and leaves the four value bytes alone, so that the sum is
  // all that disagrees.
  const simboard::DhtBytes wrongSum = {SENT[0], SENT[1], SENT[2], SENT[3],
                                       static_cast<uint8_t>(SENT[4] ^ 0x10)};
  return {
      {"no sensor", false, {}, {}, 125},
      {"a line held low", true, simboard::held_low_line(), {}, 125},
      {"a stall of 1 ms", true, simboard::dht_sensor(22, SENT),
       simboard::stall_once(1700000, 1000000), 125},
      {"a stall until after the answer", true, simboard::dht_sensor(22, SENT),
       simboard::stall_once(2500000, 5000000), 1000},
      {"four spikes",
       true,
       simboard::sensor_answering(22, dhttest::with_spikes(clean, {9, 21, 33, 45})),
       {},
       110},
      {"a wrong checksum", true, simboard::dht_sensor(22, wrongSum), {}, 125},
      {"an answer cut after bit 20",
       true,
       simboard::sensor_answering(22, simboard::dht_answer(SENT, simboard::DhtTiming(), 20)),
       {},
       125},
  };
}

class SavedCapture : public dhttest::BoardTest {};

// Makes each failure on pin 17, writes its capture as text, parses that text and compares the two
// captures, then decodes the parsed one again. A field that the text format drops or rounds shows
// either in the comparison or in the replayed status.
TEST_F(SavedCapture, ReplaysToTheStatusOfTheRead) {
  for (const Failure &f : failures()) {
    SCOPED_TRACE(f.name);
    // All the cases share one test body, so each starts from a reset board, before its poll
    // period, sensor and stalls are set.
    simboard::reset();
    simboard::set_poll_period_ns(f.pollNs);
    if (f.attached) {
      ASSERT_TRUE(simboard::attach_sensor(17, f.sensor));
    }
    ASSERT_TRUE(simboard::set_stalls(f.stalls));
    dhtread::SavedCapture saved;
    float humidity = 0.0f;
    float temperature = 0.0f;
    const int status = pi_dht_read_captured(22, 17, &humidity, &temperature, &saved.capture);
    // An ASSERT leaves the whole test, not just this round: after a read that succeeds, the cases
    // that follow are not run.
    ASSERT_NE(status, DHT_READ_OK);
    saved.board = "simulated board";
    saved.pollNs = static_cast<double>(f.pollNs);
    saved.notes = {"a test's capture"};

    std::istringstream text(dhtread::format_saved_capture(saved));
    dhtread::SavedCapture parsed;
    std::string error;
    ASSERT_TRUE(dhtread::parse_saved_capture(text, &parsed, &error)) << error;
    // Compared field by field, so that a mismatch names the field that the text lost.
    const pi_dht_capture &a = saved.capture;
    const pi_dht_capture &b = parsed.capture;
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.pin, a.pin);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(b.own_block, a.own_block);
    EXPECT_EQ(b.clock, a.clock);
    EXPECT_EQ(b.clock_hz, a.clock_hz);
    EXPECT_EQ(b.ended, a.ended);
    EXPECT_EQ(b.phases, a.phases);
    EXPECT_EQ(b.wait_polls, a.wait_polls);
    EXPECT_EQ(b.idle_polls, a.idle_polls);
    // The arrays are compared over their full length, past `phases` too, so the parser must leave
    // the unused entries just as the read left them.
    EXPECT_TRUE(std::equal(a.counts, a.counts + DHT_CAPTURE_MAX_PHASES, b.counts));
    EXPECT_TRUE(std::equal(a.edges, a.edges + DHT_CAPTURE_MAX_PHASES + 2, b.edges));
    EXPECT_EQ(parsed.board, saved.board);
    // The test sets no expected status on `saved`; the parsed one has to follow from the status of
    // the read.
    EXPECT_EQ(parsed.expectedStatus, status);

    EXPECT_EQ(replay(parsed.capture, &humidity, &temperature), status);
  }
}

// Runs while the tests are being registered, before any of them starts.
std::vector<std::string> field_capture_paths() {
  std::vector<std::string> paths;
  // With an error code, a directory that cannot be opened gives an empty range instead of an
  // exception, and so an empty list.
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(DHT_FIELD_CAPTURES_DIR, error)) {
    if (entry.path().extension() == ".txt") {
      paths.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

class FieldCapture : public ::testing::TestWithParam<std::string> {};

TEST_P(FieldCapture, ReplaysAsSaved) {
  std::ifstream in(GetParam());
  ASSERT_TRUE(in) << GetParam();
  dhtread::SavedCapture saved;
  std::string error;
  ASSERT_TRUE(dhtread::parse_saved_capture(in, &saved, &error)) << GetParam() << ":" << error;
  float humidity = 0.0f;
  float temperature = 0.0f;
  const int status = replay(saved.capture, &humidity, &temperature);
  // The expected status need not be the one the read gave: an "expect" line in the file replaces
  // it, for a capture that is now decoded to a reading.
  EXPECT_EQ(status, saved.expectedStatus);
  if (status == DHT_READ_OK) {
    // Never another reading than the one sent.
    EXPECT_EQ(saved.expectedStatus, DHT_READ_OK);
    EXPECT_FLOAT_EQ(humidity, saved.expectedHumidity);
    EXPECT_FLOAT_EQ(temperature, saved.expectedTemperature);
  }
}

INSTANTIATE_TEST_SUITE_P(Field, FieldCapture, ::testing::ValuesIn(field_capture_paths()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore. Names must also be unique:
                           // files called a-b.txt and a_b.txt would both become a_b.
                           std::string name = std::filesystem::path(info.param).stem().string();
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// An empty list makes no FieldCapture tests at all, which would pass unnoticed; this test fails
// instead.
TEST(FieldCaptures, AreFound) {
  EXPECT_FALSE(field_capture_paths().empty()) << "in " << DHT_FIELD_CAPTURES_DIR;
}

TEST(SavedCaptureFormat, RefusesWhatIsNotACapture) {
  // A valid start that announces one phase, so that a case built on it fails for the lines it
  // adds, or for the phase it leaves out.
  const std::string head =
      "capture dht22 pin 4 status -1 ended idled phases 1\nclock monotonic 1000000000 Hz\n"
      "wait 10 0 100\n";
  struct Refused {
    std::string text;
    const char *message;
  };
  // Each text breaks one rule of the format. Among them: phases alternate from a low at phase 0,
  // their number must match the capture line, 88 is the highest count allowed (89 is tried), and
  // nothing may follow 'end'.
  const Refused refused[] = {
      {"", "no 'capture' line"},
      {"wait 10 0 100\n", "before the 'capture' line"},
      {"capture dht21 pin 4 status -1 ended idled phases 1\n", "unknown sensor type"},
      {"capture dht22 pin 4 status -1 ended soon phases 1\n", "expected 'capture"},
      {"capture dht22 pin 4 status -1 ended idled phases 89\n", "phases must be 0 to 88"},
      {head + "H 5 200\nend\n", "phase 0 must be a low (L)"},
      {head + "L 5\nend\n", "expected 'L <polls> <clock at its end>'"},
      {head + "L 5 200\n", "no 'end' line"},
      {head + "L 5 200\nL 6 300\nend\n", "phase 1 must be a high (H)"},
      {head + "end\n", "0 phase lines where the capture line says 1"},
      {head + "L 5 200\nend\nL 1 2\n", "text after 'end'"},
      {head + "clock counter 0 Hz\nL 5 200\nend\n", "expected 'clock"},
      {head + "expect ok humidity 5\nL 5 200\nend\n", "expected 'expect ok"},
      {head + "bogus\n", "unknown line 'bogus'"},
  };
  for (const Refused &r : refused) {
    std::istringstream in(r.text);
    dhtread::SavedCapture saved;
    std::string error;
    EXPECT_FALSE(dhtread::parse_saved_capture(in, &saved, &error)) << r.text;
    // Looks for a part of the message, so the parser may put more around it.
    EXPECT_NE(error.find(r.message), std::string::npos) << r.text << " gives: " << error;
  }
}

}  // namespace
