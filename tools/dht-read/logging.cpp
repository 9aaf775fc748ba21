#include "logging.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "exit_status.h"
#include "log_line.h"
#include "logging_schedule.h"
#include "output_format.h"
#include "reading.h"
#include "service_notify.h"

namespace dhtread {
namespace {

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

}  // namespace

int run_logging(const Options &options, const ReadFunction &read,
                const std::vector<ReadingSink *> &sinks) {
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

  bool sinkFailed = !begin_all(sinks, options.sensors);
  // Under systemd: started once the sinks are open (and the broker tried).
  if (!sinkFailed) {
    service_ready_when_tried();
  }

  std::vector<int64_t> minimumNs;
  for (const SensorSpec &sensor : options.sensors) {
    minimumNs.push_back(minimum_interval_ns(sensor.type));
  }
  LoggingSchedule schedule(monotonic_ns(), options.everyNs, minimumNs, options.count);
  ReadingPlan plan;
  plan.read = read;
  plan.pause = [](int64_t) {};  // one attempt: never called
  plan.maxAttempts = 1;
  plan.simulated = options.simulate;
  plan.stamped = true;

  long readings = 0;
  long successes = 0;
  int stopSignal = 0;
  while (!sinkFailed) {
    const int next = schedule.next_sensor();
    if (next < 0) {
      break;
    }
    stopSignal = wait_until(schedule.due_ns(next), stopSignals);
    if (stopSignal != 0) {
      break;
    }
    const int64_t startNs = monotonic_ns();
    const ReadOutcome outcome = take_reading(options.sensors[static_cast<size_t>(next)], plan);
    schedule.read(next, startNs, monotonic_ns());
    ++readings;
    if (outcome.status == DHT_READ_OK) {
      ++successes;
    }
    sinkFailed = !deliver(sinks, outcome);
    service_status_reading(formatter_for(OutputFormat::Text).record(outcome));
  }
  // The sinks' end may take a while (the broker's held readings).
  if (stopSignal != 0) {
    service_stopping();
  }
  end_all(sinks);

  std::string summary = "dht-read: " + std::to_string(readings) +
                        (readings == 1 ? " reading, " : " readings, ") + std::to_string(successes) +
                        " successful";
  if (stopSignal != 0) {
    summary += ", stopped by ";
    summary += stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
  } else if (sinkFailed) {
    summary += ", stopped: the output could not be written";
  }
  // A run that never read a sensor is an error; the end of any other, news.
  log_line(successes > 0 || readings == 0 ? LogPriority::Notice : LogPriority::Error, summary);
  return successes > 0 ? EXIT_READ_OK : EXIT_READ_FAILED;
}

}  // namespace dhtread
