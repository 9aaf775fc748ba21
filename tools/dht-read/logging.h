// `dht-read --every`: the sensors read again and again, one record each.
#ifndef DHT_READ_LOGGING_H
#define DHT_READ_LOGGING_H

#include <vector>

#include "options.h"
#include "read_attempts.h"
#include "reading_sink.h"

namespace dhtread {

// Reads the sensors (the board is set up) one after the other every
// options.everyNs, a failed attempt tried again after the sensor's rest up
// to options.retries times as long as the interval has room for it, until
// options.count readings of each, SIGINT or SIGTERM, or a sink that cannot
// go on (lost standard output, a broker that refused the run). Each reading
// goes to every sink, in their order; at the end a summary on standard
// error. Returns the exit status: a sink's stop_status() if one stopped the
// run, else 0 if at least one reading succeeded. SIGHUP and SIGQUIT end the process as they would,
// but not within a read (`read` holds them: signal_hold.h).
int run_logging(const Options &options, const ReadFunction &read,
                const std::vector<ReadingSink *> &sinks);

}  // namespace dhtread

#endif
