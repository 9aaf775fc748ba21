// dht-read without --every: each sensor read once, with its retries.
#ifndef DHT_READ_SINGLE_READ_H
#define DHT_READ_SINGLE_READ_H

#include <vector>

#include "options.h"
#include "read_attempts.h"
#include "reading_sink.h"

namespace dhtread {

// Reads the sensors (the board is set up) one after the other, each with up
// to options.retries further attempts, and hands each reading to every
// sink. Returns the exit status: 0 if every sensor was read, otherwise
// EXIT_READ_FAILED.
int run_single(const Options &options, const ReadFunction &read, const PauseFunction &pause,
               const std::vector<ReadingSink *> &sinks);

}  // namespace dhtread

#endif
