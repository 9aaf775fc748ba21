// The runs of --diagnose and --benchmark, as main.cpp starts them.
#ifndef DHT_READ_DIAGNOSTIC_MODES_H
#define DHT_READ_DIAGNOSTIC_MODES_H

#include "options.h"

namespace dhtread {

// --diagnose on the board set up (the simulated one or this one). The exit
// status of a read.
int run_diagnose_mode(const Options &options);

// --benchmark: needs no board. Its exit status (benchmark.h).
int run_benchmark_mode(const Options &options);

}  // namespace dhtread

#endif
