/*
 * Runs one sensor's attempts and gathers their result into one outcome. The time is taken before
 * the first attempt, and note_board comes last because it depends on the simulated and status
 * fields.
 */
#include "reading.h"

#include <ctime>

#include "read_board.h"

namespace dhtread {

ReadOutcome take_reading(const SensorSpec &sensor, const ReadingPlan &plan) {
  ReadOutcome outcome;
  outcome.type = sensor.type;
  outcome.pin = sensor.pin;
  outcome.simulated = plan.simulated;
  if (plan.stamped) {
    outcome.time = rfc3339_local_time(time(nullptr));
  }
  const AttemptsResult attempts = read_attempts(sensor, plan.maxAttempts, plan.read, plan.pause);
  outcome.status = attempts.status;
  outcome.temperature = attempts.temperature;
  outcome.humidity = attempts.humidity;
  outcome.attempts = attempts.attempts;
  note_board(outcome);
  return outcome;
}

}  // namespace dhtread
