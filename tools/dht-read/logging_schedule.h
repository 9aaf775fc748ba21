// When the readings of `dht-read --every` begin.
#ifndef DHT_READ_LOGGING_SCHEDULE_H
#define DHT_READ_LOGGING_SCHEDULE_H

#include <cstdint>

namespace dhtread {

// The start of the next reading, in nanoseconds of the monotonic clock.
// Readings keep to a grid, one every `intervalNs` from `firstNs`: the next is
// at the first grid time that is not in the past (`nowNs`), but never less
// than `minimumNs` (the sensor's rest) after the last reading began
// (`lastStartNs`): a reading that began late delays the next one by as much
// as it must, and no more. A run that fell behind (a stopped process, a slow
// wake-up) skips the grid times it missed rather than catching up in a burst.
int64_t next_reading_ns(int64_t firstNs, int64_t intervalNs, int64_t minimumNs, int64_t lastStartNs,
                        int64_t nowNs);

}  // namespace dhtread

#endif
