#include "logging.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "exit_status.h"
#include "logging_schedule.h"
#include "mqtt_sink.h"
#include "output_check.h"
#include "pi_dht_read.h"
#include "read_board.h"
#include "report.h"

namespace dhtread {
namespace {

constexpr int64_t NS_PER_S = 1000000000;

int64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

// Waits until `deadlineNs` or one of `stopSignals`, whichever comes first;
// the signal number, or 0 at the deadline. Called with them blocked, so a
// signal that came during a read is pending here and taken at once.
int wait_until(int64_t deadlineNs, const sigset_t &stopSignals) {
  for (;;) {
    const int64_t left = deadlineNs - monotonic_ns();
    struct timespec timeout = {0, 0};
    if (left > 0) {
      timeout.tv_sec = static_cast<time_t>(left / NS_PER_S);
      timeout.tv_nsec = static_cast<long>(left % NS_PER_S);
    }
    const int signal = sigtimedwait(&stopSignals, nullptr, &timeout);
    if (signal > 0) {
      return signal;
    }
    // EAGAIN: the time is up (checked on the clock); EINTR: another signal.
    if (errno == EAGAIN && monotonic_ns() >= deadlineNs) {
      return 0;
    }
  }
}

void print_reading(const Options &options, const ReadOutcome &outcome) {
  std::string line;
  if (options.json) {
    line = format_json(outcome);
  } else if (options.csv) {
    line = format_csv(outcome);
  } else {
    line = format_text(outcome);
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int run_logging(const Options &options, int libraryType) {
  std::unique_ptr<MqttSink> mqtt;
  const MqttSensor sensor{options.type, options.pin};
  if (!options.mqtt.url.empty()) {
    std::string error;
    mqtt = open_mqtt_sink(options.mqtt, {sensor}, DHT_READ_VERSION, &error);
    if (mqtt == nullptr) {
      std::fprintf(stderr, "dht-read: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  }
  // SIGINT and SIGTERM stay blocked: a read in progress always ends (and
  // hands back the real-time priority it took) before the run stops. One
  // that this process was started with ignored stays ignored (a background
  // job of a shell ignores SIGINT): blocked, it would be taken.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&stopSignals, signal);
    }
  }
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  bool outputLost = false;
  if (options.csv) {
    std::printf("%s\n", csv_header());
    outputLost = !flush_output();
  }

  const int64_t minimumNs = static_cast<int64_t>(minimum_interval_seconds(libraryType)) * NS_PER_S;
  const int64_t firstNs = monotonic_ns();
  int64_t nextNs = firstNs;
  long readings = 0;
  long successes = 0;
  int stopSignal = 0;
  while (!outputLost) {
    stopSignal = wait_until(nextNs, stopSignals);
    if (stopSignal != 0) {
      break;
    }
    ReadOutcome outcome;
    outcome.type = options.type;
    outcome.pin = options.pin;
    outcome.simulated = options.simulate;
    outcome.attempts = 1;
    outcome.time = rfc3339_local_time(time(nullptr));
    const int64_t startNs = monotonic_ns();
    outcome.status = pi_dht_read(libraryType, options.pin, &outcome.humidity, &outcome.temperature);
    note_board(outcome);
    ++readings;
    if (outcome.status == DHT_READ_OK) {
      ++successes;
    }
    print_reading(options, outcome);
    if (mqtt != nullptr) {
      mqtt->publish(sensor, format_json(outcome));
    }
    outputLost = !flush_output();
    if (options.count != 0 && readings >= options.count) {
      break;
    }
    nextNs = next_reading_ns(firstNs, options.everyNs, minimumNs, startNs, monotonic_ns());
  }

  if (mqtt != nullptr) {
    mqtt->finish();
  }
  std::string summary = "dht-read: " + std::to_string(readings) +
                        (readings == 1 ? " reading, " : " readings, ") + std::to_string(successes) +
                        " successful";
  if (stopSignal != 0) {
    summary += ", stopped by ";
    summary += stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
  } else if (outputLost) {
    summary += ", stopped: the output could not be written";
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  return successes > 0 ? EXIT_READ_OK : EXIT_READ_FAILED;
}

}  // namespace dhtread
