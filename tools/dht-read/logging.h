// `dht-read --every`: a reading again and again, one line each.
#ifndef DHT_READ_LOGGING_H
#define DHT_READ_LOGGING_H

#include "options.h"

namespace dhtread {

// Reads the sensor (the board is set up) every options.everyNs, one attempt
// each, until options.count readings, SIGINT or SIGTERM, or lost output.
// Prints each reading as a line (text, JSON or CSV after its header) and
// flushes it; at the end a summary on standard error. Returns the exit
// status: 0 if at least one reading succeeded.
int run_logging(const Options &options, int libraryType);

}  // namespace dhtread

#endif
