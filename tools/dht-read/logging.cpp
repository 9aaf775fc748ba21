#include "logging.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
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
  // A failed attempt is tried again as a single read would be, after the
  // sensor's rest, as long as the last attempt still leaves the sensor its
  // rest before the next reading is due; a stop signal ends the pause.
  int stopSignal = 0;
  int64_t attemptStartNs = 0;
  int lastStatus = DHT_READ_OK;
  ReadingPlan plan;
  plan.read = [&](int type, int pin, float *humidity, float *temperature) {
    if (stopSignal != 0) {
      return lastStatus;  // the run is ending: no further attempt
    }
    attemptStartNs = monotonic_ns();
    lastStatus = read(type, pin, humidity, temperature);
    return lastStatus;
  };
  plan.pause = [&](int64_t ns) { stopSignal = wait_until(monotonic_ns() + ns, stopSignals); };
  plan.simulated = options.simulate;
  plan.stamped = true;

  long readings = 0;
  long successes = 0;
  while (!sinkFailed && stopSignal == 0) {
    const int next = schedule.next_sensor();
    if (next < 0) {
      break;
    }
    stopSignal = wait_until(schedule.due_ns(next), stopSignals);
    if (stopSignal != 0) {
      break;
    }
    const SensorSpec &sensor = options.sensors[static_cast<size_t>(next)];
    const int64_t roomNs = options.everyNs / minimum_interval_ns(sensor.type);
    plan.maxAttempts =
        static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(options.retries + 1, roomNs)));
    const ReadOutcome outcome = take_reading(sensor, plan);
    // The sensor's rest counts from its last attempt.
    schedule.read(next, attemptStartNs, monotonic_ns());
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
  int sinkStatus = 0;
  std::string sinkReason;
  for (const ReadingSink *sink : sinks) {
    if (sinkStatus == 0 && sink->stop_status() != 0) {
      sinkStatus = sink->stop_status();
      sinkReason = sink->stop_reason();
    }
  }

  std::string summary = "dht-read: " + std::to_string(readings) +
                        (readings == 1 ? " reading, " : " readings, ") + std::to_string(successes) +
                        " successful";
  if (sinkStatus != 0) {
    summary += ", stopped: " + sinkReason;
  } else if (stopSignal != 0) {
    summary += ", stopped by ";
    summary += stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
  } else if (sinkFailed) {
    summary += ", stopped: the output could not be written";
  }
  // A run that never read a sensor, or that a sink had to end (a broker that
  // refused it), is an error; the end of any other, news.
  log_line(sinkStatus == 0 && (successes > 0 || readings == 0) ? LogPriority::Notice
                                                               : LogPriority::Error,
           summary);
  if (sinkStatus != 0) {
    return sinkStatus;
  }
  return successes > 0 ? EXIT_READ_OK : EXIT_READ_FAILED;
}

}  // namespace dhtread
