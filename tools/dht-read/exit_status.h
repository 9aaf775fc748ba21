// The exit statuses of dht-read, each with its own meaning for scripts.
// Keep in step with the dht-read section of README.md.
#ifndef DHT_READ_EXIT_STATUS_H
#define DHT_READ_EXIT_STATUS_H

namespace dhtread {

constexpr int kExitReadOk = 0;
constexpr int kExitReadFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnsupportedBoard = 3;
// What was printed did not reach standard output (a full disk, a closed
// descriptor, a broken pipe while SIGPIPE is ignored).
constexpr int kExitOutputLost = 4;
// --simulate: the simulated board or its sensor could not be set up, so
// there was nothing to read (not a failed read).
constexpr int kExitSimulationFailed = 5;

}  // namespace dhtread

#endif
