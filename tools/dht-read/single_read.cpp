#include "single_read.h"

#include "exit_status.h"
#include "reading.h"

namespace dhtread {

int run_single(const Options &options, const ReadFunction &read, const PauseFunction &pause,
               const std::vector<ReadingSink *> &sinks) {
  ReadingPlan plan;
  plan.read = read;
  plan.pause = pause;
  plan.maxAttempts = options.retries + 1;
  plan.simulated = options.simulate;
  // A CSV line has a time field; text and JSON of one read have none.
  plan.stamped = options.format == OutputFormat::Csv;

  bool goOn = begin_all(sinks, options.sensors);
  int status = EXIT_READ_OK;
  for (const SensorSpec &sensor : options.sensors) {
    if (!goOn) {
      break;
    }
    const ReadOutcome outcome = take_reading(sensor, plan);
    if (outcome.status != DHT_READ_OK) {
      status = EXIT_READ_FAILED;
    }
    goOn = deliver(sinks, outcome);
  }
  end_all(sinks);
  return status;
}

}  // namespace dhtread
