/*
 * Turns the parsed options into a plan for the diagnosis or the benchmark, runs it and returns its
 * exit status as it is. Both modes print through the same flushed line writer. With a directory
 * for captures, both also hand failed ones to save_failed_capture; without one, the plan's
 * callback stays empty.
 */
#include "diagnostic_modes.h"

#include "benchmark.h"
#include "capture_save.h"
#include "diagnose.h"
#include "output_check.h"
#include "signal_hold.h"

namespace dhtread {
namespace {

// Flushed at each line, so that attempts seconds apart show as they happen, also through a pipe.
void print_flushed(const std::string &line) {
  print_output_line(line);
  flush_output();
}

}  // namespace

int run_diagnose_mode(const Options &options) {
  DiagnosePlan plan;
  plan.read = [](int type, int pin, float *humidity, float *temperature, pi_dht_capture *capture) {
    // Lives until the lambda returns, so it spans the read and not the pause between attempts.
    const StopSignalsHeld held;
    return pi_dht_read_captured(type, pin, humidity, temperature, capture);
  };
  plan.pause = sleep_ns;
  // A count of 0 stands for none given.
  plan.count = options.count != 0 ? options.count : DIAGNOSE_DEFAULT_COUNT;
  plan.format = options.format;
  plan.print = print_flushed;
  plan.setting.simulated = options.simulate;
  // Asked once, before the first attempt; the answer then decides between the two stall causes for
  // the whole run.
  plan.setting.realTime = real_time_priority_granted();
  const std::string directory = options.saveCapturesDir;
  const bool simulated = options.simulate;
  const bool realTime = plan.setting.realTime;
  if (!directory.empty()) {
    plan.failed = [directory, simulated, realTime](const pi_dht_capture &capture,
                                                   const CaptureAnalysis &, int attempt) {
      save_failed_capture(
          directory, capture, attempt, board_words(simulated),
          std::string("dht-read --diagnose, priority ") + (realTime ? "real-time" : "normal"));
    };
  }
  plan.board = [simulated] { return board_words(simulated); };
  return run_diagnose(options.sensors, plan);
}

int run_benchmark_mode(const Options &options) {
  BenchmarkPlan plan;
  plan.seconds = options.benchmarkSeconds;
  // Points into the options, which must outlive the run.
  plan.loads = &options.benchmarkLoads;
  plan.print = print_flushed;
  if (!options.saveCapturesDir.empty()) {
    const std::string directory = options.saveCapturesDir;
    plan.failed = [directory](const pi_dht_capture &capture, int read) {
      save_failed_capture(directory, capture, read, "this machine, dht-read --benchmark",
                          "a plain-memory sensor (dht-read --benchmark)");
    };
  }
  return run_benchmark(plan);
}

}  // namespace dhtread
