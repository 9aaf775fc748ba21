// dht-read --diagnose: each failure's cause worked out from the library's
// own capture of a read on the simulated board (no answer, a line held low,
// a stall of the reading thread with and without real-time priority, noise
// and a failing sensor), and the summary of a run of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "dht_models.h"
#include "diagnose.h"
#include "pi_dht_capture.h"
#include "stall_plans.h"
#include "stall_sweep.h"

namespace {

using dhtread::Cause;

constexpr int PIN = 4;
constexpr uint64_t POLL_NS = 125;  // a Pi 3/4's poll of the level register
// Nanoseconds in a microsecond: the stalls below are planned in nanoseconds, so 1000 * US is
// 1,000,000 ns, or 1 ms.
constexpr uint64_t US = 1000;

// The five bytes for 48.0 %RH and 21.5 °C are 01 e0 00 d7 and the checksum b8, the low byte of
// their sum 0x1b8. The values that the run's scripted read hands out further down repeat these two
// by hand, so change them together.
const simboard::DhtBytes SENT = simboard::encode_values(22, 48.0f, 21.5f);

// One failing read and what its diagnosis must say. The sensor is used only if `attached` is true,
// and `realTime` is not applied to the test's thread: it is only passed to the diagnosis.
struct FailureCase {
  const char *name;
  simboard::Sensor sensor;  // none: the line idles high
  bool attached;
  std::vector<simboard::Stall> stalls;
  bool realTime;
  Cause cause;
  double leastStallUs;  // the stall the edge clock must see, at least; 0: none
};

// The bits sent stay those of SENT; only the waveform is disturbed. Four spikes go to runs 10, 22,
// 34 and 46, so a larger count must still fit the number of runs in the answer.
simboard::Sensor spiked_sensor(int spikes) {
  const simboard::Waveform clean = simboard::dht_answer(SENT);
  std::vector<size_t> runs;
  for (int s = 0; s < spikes; ++s) {
    runs.push_back(static_cast<size_t>(10 + 12 * s));  // bit lows and highs across the frame
  }
  return simboard::sensor_answering(22, dhttest::with_spikes(clean, runs));
}

std::vector<FailureCase> failure_cases() {
  // Only the checksum byte changes, so it can't match the four data bytes; the cast keeps the sum
  // within a byte should it ever pass 255.
  const simboard::DhtBytes badChecksum = {SENT[0], SENT[1], SENT[2], SENT[3],
                                          static_cast<uint8_t>(SENT[4] + 1)};
  return {
      {"no sensor", {}, false, {}, true, Cause::NoAnswer, 0.0},
      {"a line held low", simboard::held_low_line(), true, {}, true, Cause::HeldLow, 0.0},
      {"a stall of 1 ms in the bits", simboard::dht_sensor(22, SENT), true,
       simboard::stall_once(2000 * US, 1000 * US), true, Cause::Stall, 900.0},
      {"a time slice of 4 ms without real-time priority", simboard::dht_sensor(22, SENT), true,
       simboard::stall_once(1500 * US, 4000 * US), false, Cause::NoPriority, 3500.0},
      {"four spikes of noise", spiked_sensor(4), true, {}, true, Cause::Noise, 0.0},
      {"a sensor whose checksum is wrong",
       simboard::dht_sensor(22, badChecksum),
       true,
       {},
       true,
       Cause::Noise,
       0.0},
  };
}

class Diagnose : public dhttest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    simboard::set_poll_period_ns(POLL_NS);
  }

  // Starts from a reset board, so that no sensor or stall of the case before carries over, and
  // sets the poll period once more after the reset. The empty stall list of an undisturbed case is
  // set as well.
  static pi_dht_capture capture_of(const FailureCase &c) {
    simboard::reset();
    simboard::set_poll_period_ns(POLL_NS);
    if (c.attached) {
      // EXPECT rather than ASSERT, here and below: gtest's fatal assertions return without a value
      // and can't be used in a function that returns one.
      EXPECT_TRUE(simboard::attach_sensor(PIN, c.sensor));
    }
    EXPECT_TRUE(simboard::set_stalls(c.stalls));
    pi_dht_capture capture = {};
    float humidity = 0.0f;
    float temperature = 0.0f;
    const int status = pi_dht_read_captured(22, PIN, &humidity, &temperature, &capture);
    // The diagnosis is given the capture alone, so its status has to agree with the one the caller
    // of the read sees.
    EXPECT_EQ(status, capture.status);
    return capture;
  }
};

TEST_F(Diagnose, NamesTheCauseOfEachFailure) {
  for (const FailureCase &c : failure_cases()) {
    SCOPED_TRACE(c.name);
    const pi_dht_capture capture = capture_of(c);
    // A case that reads well has no cause to name; this ends the whole test, later cases included.
    ASSERT_NE(capture.status, DHT_READ_OK);
    const dhtread::CaptureAnalysis analysis = dhtread::analyse_capture(capture);
    const dhtread::AttemptDiagnosis d = dhtread::diagnose_attempt(capture, analysis, c.realTime);
    EXPECT_EQ(dhtread::cause_name(d.cause), dhtread::cause_name(c.cause));
    // For the 1 ms stall the accepted range is 900 to 1005 µs, for the 4 ms one 3500 to 4005 µs.
    if (c.leastStallUs > 0.0) {
      EXPECT_GE(d.stallUs, c.leastStallUs);
      // Its length from the edge clock, not more than the stall itself.
      EXPECT_LE(d.stallUs, static_cast<double>(c.stalls.front().ns) / 1000.0 + 5.0);
    } else {
      EXPECT_EQ(d.stallUs, 0.0) << "no stall was planned";
    }
    // 120 to 130 ns is accepted in the stalled cases too, so time lost to a stall must not count
    // towards the poll.
    EXPECT_NEAR(d.pollNs, static_cast<double>(POLL_NS), 5.0);
    EXPECT_FALSE(dhtread::cause_text(d).empty());
  }
}

TEST_F(Diagnose, MeasuresTheSensorsTimingOnTheClock) {
  simboard::attach_sensor(PIN, simboard::dht_sensor(22, SENT));
  pi_dht_capture capture = {};
  float humidity = 0.0f;
  float temperature = 0.0f;
  ASSERT_EQ(pi_dht_read_captured(22, PIN, &humidity, &temperature, &capture), DHT_READ_OK);
  EXPECT_EQ(capture.ended, DHT_CAPTURE_IDLED);
  const dhtread::CaptureAnalysis analysis = dhtread::analyse_capture(capture);
  EXPECT_TRUE(analysis.stalls.empty());
  dhtread::SensorTiming timing;
  timing.add(analysis);
  ASSERT_EQ(timing.answers, 1);
  // The model's timing (simboard::DhtTiming), within a poll and a clock read.
  const simboard::DhtTiming model;
  EXPECT_NEAR(timing.responseLow.mean(), model.responseLowNs / 1000.0, 1.0);
  EXPECT_NEAR(timing.responseHigh.mean(), model.responseHighNs / 1000.0, 1.0);
  EXPECT_NEAR(timing.bitLow.mean(), model.bitLowNs / 1000.0, 1.0);
  EXPECT_NEAR(timing.zeroHigh.mean(), model.zeroHighNs / 1000.0, 1.0);
  EXPECT_NEAR(timing.oneHigh.mean(), model.oneHighNs / 1000.0, 1.0);
  // Each data bit has one high, counted as either a zero or a one. SENT holds 26 zeros and 14
  // ones, so both means above rest on real samples.
  EXPECT_EQ(timing.zeroHigh.count + timing.oneHigh.count, DHT_DATA_BITS);
}

// A run of attempts: one read and the failures above, in turn.
TEST_F(Diagnose, SummarisesARun) {
  std::vector<pi_dht_capture> captures;
  simboard::attach_sensor(PIN, simboard::dht_sensor(22, SENT));
  pi_dht_capture good = {};
  float h = 0.0f;
  float t = 0.0f;
  ASSERT_EQ(pi_dht_read_captured(22, PIN, &h, &t, &good), DHT_READ_OK);
  captures.push_back(good);
  for (const FailureCase &c : failure_cases()) {
    // The run below is declared real-time as a whole, so the case without priority is left out:
    // five failures and the good read make six captures.
    if (c.realTime) {
      captures.push_back(capture_of(c));
    }
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON" : "text");
    size_t next = 0;
    std::vector<std::string> lines;
    dhtread::DiagnosePlan plan;
    // Replays the captures in order. The index isn't checked, so the run may call this no more
    // than `plan.count` times, which is set to the number of captures.
    plan.read = [&](int type, int pin, float *humidity, float *temperature, pi_dht_capture *out) {
      EXPECT_EQ(type, 22);
      EXPECT_EQ(pin, PIN);
      *out = captures[next++];
      if (out->status == DHT_READ_OK) {
        *humidity = 48.0f;
        *temperature = 21.5f;
      }
      return out->status;
    };
    // Returns at once, so the attempts reported as 2 s apart take no such time here.
    plan.pause = [](int64_t) {};
    size_t failedSeen = 0;
    plan.failed = [&](const pi_dht_capture &, const dhtread::CaptureAnalysis &, int) {
      ++failedSeen;
    };
    plan.count = static_cast<long>(captures.size());
    plan.format = json ? dhtread::OutputFormat::Json : dhtread::OutputFormat::Text;
    plan.setting.board = "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), /dev/gpiomem";
    plan.setting.realTime = true;
    plan.print = [&](const std::string &line) { lines.push_back(line); };
    EXPECT_EQ(dhtread::run_diagnose({dhtread::SensorSpec{22, PIN}}, plan), 0)
        << "one attempt read: the exit status of a read";
    EXPECT_EQ(failedSeen, captures.size() - 1);
    ASSERT_GE(lines.size(), captures.size() + 1);
    // The text summary spreads over several lines, so its parts are sought in all lines joined;
    // the JSON one is sought in the last line alone.
    const std::string all = [&] {
      std::string joined;
      for (const std::string &l : lines) {
        joined += l + "\n";
      }
      return joined;
    }();
    if (json) {
      EXPECT_NE(lines[0].find("\"attempt\":1,\"status\":0"), std::string::npos) << lines[0];
      const std::string &summary = lines.back();
      // The causes add up to the failures: 1 + 1 + 1 + 2 is 5, as is 2 refused + 3 timed out.
      // Noise counts twice, for the spikes and for the wrong checksum.
      for (const char *field :
           {"\"summary\":true", "\"attempts\":6", "\"read\":1", "\"refused\":2", "\"timed_out\":3",
            "\"no_answer\":{\"count\":1", "\"held_low\":{\"count\":1", "\"stall\":{\"count\":1",
            "\"noise\":{\"count\":2", "\"real_time\":true", "\"timing_us\":{\"answers\":1"}) {
        EXPECT_NE(summary.find(field), std::string::npos) << field << " in " << summary;
      }
    } else {
      // Shares are of all six attempts, rounded: 1/6 gives 17 %, 2/6 gives 33 %.
      const std::vector<std::string> texts = {
          "attempt 1: read, 21.5 °C, 48.0 %RH",
          std::string("DHT22 on GPIO 4: 6 attempts 2 s apart: 1 read (17 %), 2 refused (33 %), ") +
              "3 timed out (50 %)",
          "1 with no answer: check the wiring",
          "1 with the line held low",
          "1 disturbed by stalls of the reading thread (1.0 ms)",
          "2 disturbed with no stall seen: noise on the line",
          "sensor timing in µs, measured on the clock over 1 answer",
          "board: Raspberry Pi 4 Model B Rev 1.4 (BCM2711), /dev/gpiomem; priority: real-time"};
      for (const std::string &text : texts) {
        EXPECT_NE(all.find(text), std::string::npos) << text << " in\n" << all;
      }
    }
  }
}

// Every attempt finds the board busy, so the run must return 1, where a single good read among
// failures gave 0 above.
TEST(DiagnoseRun, FailsLikeAReadWhenNothingWasRead) {
  dhtread::DiagnosePlan plan;
  plan.read = [](int, int, float *, float *, pi_dht_capture *out) {
    *out = pi_dht_capture{};
    out->status = DHT_READ_BUSY;
    return DHT_READ_BUSY;
  };
  plan.pause = [](int64_t) {};
  plan.count = 2;
  std::vector<std::string> lines;
  plan.print = [&](const std::string &line) { lines.push_back(line); };
  EXPECT_EQ(dhtread::run_diagnose({dhtread::SensorSpec{11, 17}}, plan), 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("another reader held the board"), std::string::npos) << lines[0];
  // A busy board is neither a refused answer nor a timeout: both attempts count as not read, and
  // the other three counts stay at 0.
  EXPECT_NE(lines[2].find("0 read (0 %), 0 refused (0 %), 0 timed out (0 %), 2 not read"),
            std::string::npos)
      << lines[2];
}

}  // namespace
