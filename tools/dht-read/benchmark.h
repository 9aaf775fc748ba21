// dht-read --benchmark: the library's real capture on this machine, under
// its real interrupts, scheduler and caches, without a sensor and without
// touching a GPIO pin. The read polls a block of plain memory
// (benchmark_sensor.h) whose level word another thread writes as a DHT22
// would; each read is judged right or wrong against the values sent, and its
// capture shows the stalls the edge clock saw. Per load (idle, and
// stress-ng's cpu, memory, io, loopback network, all at once, where
// stress-ng is installed), beside cyclictest's latencies for the same load
// (where it is installed).
#ifndef DHT_READ_BENCHMARK_H
#define DHT_READ_BENCHMARK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pi_dht_capture.h"

namespace dhtread {

// What the benchmark's sensor sends, and so what a right reading is.
constexpr float BENCHMARK_HUMIDITY = 48.2f;
constexpr float BENCHMARK_TEMPERATURE = -3.7f;
constexpr int BENCHMARK_PIN = 4;

enum class Verdict { Correct, Refused, TimedOut, Wrong, Other };

// A read of the benchmark's answer: right only with exactly the values sent.
Verdict judge(int status, float humidity, float temperature);

struct BenchmarkFigures {
  size_t correct = 0;
  size_t refused = 0;
  size_t timedOut = 0;
  size_t wrong = 0;
  size_t other = 0;
  size_t sensorLate = 0;         // reads whose answer the sensor thread itself played late
  size_t correctOnTime = 0;      // correct reads of answers played on time
  std::vector<double> stallsUs;  // every stall the edge clock saw, in order
  std::vector<double> pollNs;    // each read's poll period (capture_analysis.h)
  size_t reads() const { return correct + refused + timedOut + wrong + other; }
};

// How fast this machine polls the plain-memory block: one read of a line
// that never answers, its wait's time over its polls (the sensor thread
// writing the word all along). 0 if it could not be set up.
double plain_memory_poll_ns(std::string *error);

// How many times faster than the datasheet the sensor must answer so that
// its longest phase, the response's 80 us low, lasts at most half the poll
// limit at `pollNs` a poll (1 where a poll costs what a Pi's GPIO block
// does, 100 ns or so).
unsigned answer_speed_up(double pollNs);

// Reads the plain-memory sensor for `seconds` (at least one read), its
// answer `speedUp` times faster than the datasheet's, each read judged;
// `failed` gets each failed read's capture (may be empty). False if the
// block or the thread could not be set up.
using BenchmarkCaptureFunction = std::function<void(const pi_dht_capture &capture, int read)>;
bool run_benchmark_reads(double seconds, unsigned speedUp, BenchmarkFigures *figures,
                         const BenchmarkCaptureFunction &failed, std::string *error);

struct LatencyFigures {
  bool measured = false;
  std::string note;  // why not
  double minUs = 0.0;
  double avgUs = 0.0;
  double maxUs = 0.0;
};

// cyclictest's summary lines ("T: 0 (...) P:99 I:1000 C: 100 Min: 2 Act: 3
// Avg: 3 Max: 25"), one per thread: the least Min, the mean Avg, the
// greatest Max.
LatencyFigures parse_cyclictest(const std::string &output);

// The loads by name, and the stress-ng arguments of each ("idle": none).
const std::vector<std::string> &benchmark_load_names();
bool is_benchmark_load(const std::string &name);

struct BenchmarkPlan {
  double seconds = 20.0;  // of reads per load, and of cyclictest after them
  const std::vector<std::string> *loads = nullptr;  // null or empty: every one
  BenchmarkCaptureFunction failed;                  // --save-captures
  std::function<void(const std::string &line)> print;
};

// Runs every load and prints the table. The exit status: 0 when no read
// was wrong (the benchmark's verdict on the library), 1 otherwise or when it
// could not run.
int run_benchmark(const BenchmarkPlan &plan);

}  // namespace dhtread

#endif
