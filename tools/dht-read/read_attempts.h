// The attempts of one reading: a read, and after a failure that another
// attempt may mend, the sensor's rest and the next attempt. The read and the
// pause are passed in, so that the rule is tested without a board or a clock.
#ifndef DHT_READ_READ_ATTEMPTS_H
#define DHT_READ_READ_ATTEMPTS_H

#include <cstdint>
#include <functional>

#include "sensor_spec.h"

namespace dhtread {

// One read as pi_dht_read makes it: the library's type (11 or 22), the pin,
// the values through the pointers; returns a DHT_READ_* status.
using ReadFunction = std::function<int(int type, int pin, float *humidity, float *temperature)>;

// Waits this many nanoseconds of the monotonic clock.
using PauseFunction = std::function<void(int64_t ns)>;

struct AttemptsResult {
  int status = DHT_READ_OK;  // of the last attempt
  float temperature = 0.0f;
  float humidity = 0.0f;
  int attempts = 0;
};

// What a disturbance causes (a timeout, a checksum mismatch or disturbed
// transmission), so that another attempt may succeed; a refused call or
// missing GPIO access would meet the next attempt again. Keep
// ReadStatus.isTransient (Java) in step.
bool worth_retrying(int status);

// Reads `sensor` up to `maxAttempts` times (at least once), until a read
// succeeds or fails for good, pausing the sensor's minimum interval between
// two attempts.
AttemptsResult read_attempts(const SensorSpec &sensor, int maxAttempts, const ReadFunction &read,
                             const PauseFunction &pause);

// The real pause: sleeps on the monotonic clock until `ns` have passed.
void sleep_ns(int64_t ns);

}  // namespace dhtread

#endif
