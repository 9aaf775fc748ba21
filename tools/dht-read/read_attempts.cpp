#include "read_attempts.h"

#include <time.h>

#include <cerrno>

namespace dhtread {

bool worth_retrying(int status) {
  return status == DHT_READ_TIMEOUT || status == DHT_READ_CHECKSUM;
}

AttemptsResult read_attempts(const SensorSpec &sensor, int maxAttempts, const ReadFunction &read,
                             const PauseFunction &pause) {
  const int libraryType = dht_read_type(sensor.type);
  AttemptsResult result;
  for (;;) {
    result.status = read(libraryType, sensor.pin, &result.humidity, &result.temperature);
    ++result.attempts;
    if (result.status != DHT_READ_OK) {
      // A failure carries no values, whatever the read left there.
      result.temperature = 0.0f;
      result.humidity = 0.0f;
    }
    if (!worth_retrying(result.status) || result.attempts >= maxAttempts) {
      return result;
    }
    pause(minimum_interval_ns(sensor.type));
  }
}

void sleep_ns(int64_t ns) {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ns / NS_PER_S);
  until.tv_nsec += static_cast<long>(ns % NS_PER_S);
  if (until.tv_nsec >= NS_PER_S) {
    until.tv_sec += 1;
    until.tv_nsec -= NS_PER_S;
  }
  // An absolute deadline: a wake-up by a signal goes back to sleep for what is left.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace dhtread
