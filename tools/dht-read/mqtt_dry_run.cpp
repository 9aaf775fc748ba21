/*
 * Builds the run's names, prints the messages of a first connection, then takes one reading per
 * sensor and prints its state line and its health line, with the topic builders shared with the
 * rest of the program.
 */
#include "mqtt_dry_run.h"

#include "exit_status.h"
#include "log_line.h"
#include "mqtt_health.h"
#include "mqtt_identity.h"
#include "output_check.h"
#include "output_format.h"
#include "reading.h"

namespace dhtread {

int run_mqtt_dry_run(const Options &options, const ReadFunction &read) {
  std::string warning;
  const MqttNames names = mqtt_names(options.mqtt, &warning);
  if (!warning.empty()) {
    log_line(LogPriority::Warning, "dht-read: " + warning);
  }
  for (const MqttMessage &message : connection_messages(names, options.sensors, true)) {
    print_output_line(message.topic + " " + message.payload);
  }
  ReadingPlan plan;
  plan.read = read;
  plan.pause = sleep_ns;
  // The first try is not a retry: with 2 retries a sensor gets up to 3 attempts.
  plan.maxAttempts = options.retries + 1;
  plan.simulated = options.simulate;
  plan.stamped = true;
  int status = EXIT_READ_OK;
  for (const SensorSpec &sensor : options.sensors) {
    const ReadOutcome outcome = take_reading(sensor, plan);
    if (outcome.status != DHT_READ_OK) {
      // One failed sensor fails the run; a later success does not reset the status.
      status = EXIT_READ_FAILED;
    }
    // Fresh for each sensor, so its one reading gives 100.0 or 0.0 percent.
    SensorHealth health;
    health.note(outcome);
    print_output_line(state_topic(names.prefix, sensor) + " " +
                      formatter_for(OutputFormat::Json).record(outcome));
    print_output_line(health_topic(names.prefix, sensor) + " " + health.payload());
  }
  return status;
}

}  // namespace dhtread
