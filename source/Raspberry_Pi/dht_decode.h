// The read's decoding: from the capture of one answer (dht_capture.h) to a
// status and two values.
//
// The capture's times (dht_capture_times.h) say first whether its counts
// measure every phase. Where they do, the counts decide the frame
// (dht_frame.h); if the counts are refused (a spike of noise), the times
// may still decide it. Where a stall was seen, the counts are never used
// alone: DhtCaptureTimes hands out no DhtUnstalledCounts, the one thing the
// count decode takes, and the frame is decided by its edge times
// (dht_timed_decode.h) or refused.
#ifndef DHT_DECODE_H
#define DHT_DECODE_H

#include "dht_capture.h"
#include "dht_capture_times.h"
#include "dht_frame.h"
#include "dht_timed_decode.h"

// DHT_READ_OK with the values; DHT_READ_TIMEOUT when fewer phases came than
// an answer has and none were mended; else DHT_READ_CHECKSUM. The outputs
// are written only for DHT_READ_OK.
inline __attribute__((always_inline)) int dht_decode_capture(int type, const DhtCapture &capture,
                                                             float *humidity, float *temperature) {
  DhtCaptureTimes times;
  if (times.measure(capture)) {
    const DhtUnstalledCounts *unstalled = times.unstalled_counts();
    if (unstalled != nullptr &&
        dht_decode_counts(type, *unstalled, humidity, temperature) == DHT_READ_OK) {
      return DHT_READ_OK;
    }
    if (dht_decode_timed(type, times, humidity, temperature) == DHT_READ_OK) {
      return DHT_READ_OK;
    }
  }
  return capture.phases < DHT_PULSE_COUNT ? DHT_READ_TIMEOUT : DHT_READ_CHECKSUM;
}

#endif
