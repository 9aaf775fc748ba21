// dht-read --benchmark's parts on this machine: its judgement of a read, its
// sensor's answer and the thread that plays it into plain memory, cyclictest's
// figures, and a short run of the library's real read against that sensor
// (asserting only that no reading is wrong, never a time or a share).

#include <gtest/gtest.h>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "benchmark.h"
#include "benchmark_sensor.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"

namespace {

using dhtread::Verdict;

TEST(Benchmark, JudgesAReadAgainstTheValuesSent) {
  struct Case {
    int status;
    float humidity;
    float temperature;
    Verdict verdict;
  };
  const Case cases[] = {
      {DHT_READ_OK, dhtread::BENCHMARK_HUMIDITY, dhtread::BENCHMARK_TEMPERATURE, Verdict::Correct},
      {DHT_READ_OK, dhtread::BENCHMARK_HUMIDITY, -dhtread::BENCHMARK_TEMPERATURE, Verdict::Wrong},
      {DHT_READ_OK, dhtread::BENCHMARK_HUMIDITY + 0.1f, dhtread::BENCHMARK_TEMPERATURE,
       Verdict::Wrong},
      {DHT_READ_OK, 0.0f, 0.0f, Verdict::Wrong},
      {DHT_READ_CHECKSUM, 0.0f, 0.0f, Verdict::Refused},
      {DHT_READ_TIMEOUT, 0.0f, 0.0f, Verdict::TimedOut},
      {DHT_READ_BUSY, 0.0f, 0.0f, Verdict::Other},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dhtread::judge(c.status, c.humidity, c.temperature), c.verdict)
        << c.status << " " << c.humidity << " " << c.temperature;
  }
}

// The answer's runs, decoded by their lengths as a sensor means them.
TEST(Benchmark, AnswersWithTheBytesAndTheTimingOfADatasheet) {
  const uint8_t bytes[5] = {0x01, 0xE2, 0x80, 0x25, 0x88};
  for (const unsigned speedUp : {1u, 4u}) {
    const std::vector<dhtread::AnswerRun> runs = dhtread::datasheet_answer(bytes, speedUp);
    ASSERT_EQ(runs.size(), 3u + 80u + 1u);
    EXPECT_TRUE(runs[0].high);
    EXPECT_EQ(runs[1].ns, 80000u / speedUp);
    uint8_t decoded[5] = {};
    for (int bit = 0; bit < 40; ++bit) {
      const dhtread::AnswerRun &low = runs[3 + 2 * static_cast<size_t>(bit)];
      const dhtread::AnswerRun &high = runs[4 + 2 * static_cast<size_t>(bit)];
      ASSERT_FALSE(low.high);
      ASSERT_TRUE(high.high);
      if (high.ns > low.ns) {
        decoded[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
      }
    }
    EXPECT_TRUE(std::equal(bytes, bytes + 5, decoded)) << "speed-up " << speedUp;
    EXPECT_FALSE(runs.back().high);
  }
}

TEST(Benchmark, SpeedsTheAnswerUpOnlyWherePlainMemoryIsPolledFast) {
  EXPECT_EQ(dhtread::answer_speed_up(100.0), 1u) << "a Pi's GPIO block";
  EXPECT_EQ(dhtread::answer_speed_up(5.0), 1u) << "the limit lasts 160 us";
  EXPECT_EQ(dhtread::answer_speed_up(1.4), 4u) << "44.8 us, against 2 x 80 us";
  EXPECT_EQ(dhtread::answer_speed_up(0.001), 20u) << "no faster than a twentieth";
}

TEST(Benchmark, ReadsCyclictestsSummary) {
  const std::string output =
      "# /dev/cpu_dma_latency set to 0us\n"
      "T: 0 ( 1234) P:99 I:1000 C:  20000 Min:      3 Act:    5 Avg:    4 Max:      33\n"
      "T: 1 ( 1235) P:99 I:1500 C:  13333 Min:      2 Act:    4 Avg:    6 Max:     120\n";
  const dhtread::LatencyFigures figures = dhtread::parse_cyclictest(output);
  ASSERT_TRUE(figures.measured);
  EXPECT_EQ(figures.minUs, 2.0);
  EXPECT_EQ(figures.avgUs, 5.0);
  EXPECT_EQ(figures.maxUs, 120.0);
  EXPECT_FALSE(dhtread::parse_cyclictest("Unable to change scheduling policy!\n").measured);
}

// The thread answers a start signal written as the library writes it: the
// pin an output, driven low through GPCLR0, then an input; it plays the
// runs into the pin's bit of the level word and leaves the line high, the
// other pins' bits as they were.
TEST(Benchmark, SensorThreadPlaysItsAnswerAfterAStartSignal) {
  constexpr int PIN = 7;
  constexpr unsigned SELECT = PIN / 10;
  constexpr unsigned SHIFT = (PIN % 10) * 3;
  dhtread::PlainMemorySensor sensor;
  volatile uint32_t *block = sensor.block();
  ASSERT_NE(block, nullptr);
  block[13] = 0x00010000u;  // another pin's bit
  // Runs long enough that this test's own thread, at normal priority on a
  // busy machine (or under an emulator, sharing its cores), sees most of
  // them: 10 ms runs were missed there, every low of them.
  constexpr uint64_t RUN_NS = 100000000;
  const std::vector<dhtread::AnswerRun> answer = {
      {true, RUN_NS}, {false, RUN_NS}, {true, RUN_NS}, {false, RUN_NS}};
  ASSERT_TRUE(sensor.start(PIN, answer, -1));
  block[SELECT] = 1u << SHIFT;  // an output
  const struct timespec tick = {0, 5000000};
  nanosleep(&tick, nullptr);
  block[10] = 1u << PIN;  // driven low
  nanosleep(&tick, nullptr);
  block[SELECT] = 0;  // let go
  std::vector<bool> levels;
  for (long i = 0; i < 4000000000L && sensor.answers() == 0; ++i) {
    const bool high = (block[13] & (1u << PIN)) != 0;
    if (levels.empty() || levels.back() != high) {
      levels.push_back(high);
    }
  }
  // The answer counted once the line is high again.
  if (levels.empty() || !levels.back()) {
    levels.push_back((block[13] & (1u << PIN)) != 0);
  }
  sensor.stop();
  ASSERT_EQ(sensor.answers(), 1u);
  // High before, a low at least (this thread may miss a run), high after.
  ASSERT_GE(levels.size(), 3u);
  EXPECT_LE(levels.size(), 5u);
  EXPECT_TRUE(levels.front());
  EXPECT_TRUE(levels.back());
  EXPECT_EQ(block[13], 0x00010000u | (1u << PIN));
}

// The library's real capture against the sensor thread, for a moment: any
// share of reads may fail on a busy machine, but none may be wrong.
TEST(Benchmark, AShortRunReadsNothingWrong) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
    GTEST_SKIP() << "one core: the sensor needs a core of its own";
  }
  std::string error;
  const double pollNs = dhtread::plain_memory_poll_ns(&error);
  ASSERT_GT(pollNs, 0.0) << error;
  dhtread::BenchmarkFigures figures;
  std::vector<int> failedReads;
  ASSERT_TRUE(dhtread::run_benchmark_reads(
      1.0, dhtread::answer_speed_up(pollNs), &figures,
      [&](const pi_dht_capture &capture, int read) {
        EXPECT_NE(capture.status, DHT_READ_OK);
        failedReads.push_back(read);
      },
      &error))
      << error;
  EXPECT_GE(figures.reads(), 1u);
  EXPECT_EQ(figures.wrong, 0u);
  EXPECT_EQ(figures.other, 0u) << "a caller's block: no lock, no map";
  EXPECT_EQ(failedReads.size(), figures.refused + figures.timedOut);
  EXPECT_EQ(pi_mmio_gpio, nullptr) << "the library's pointer given back";
}

}  // namespace
