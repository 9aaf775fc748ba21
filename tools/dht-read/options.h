// Command line of dht-read.
#ifndef DHT_READ_OPTIONS_H
#define DHT_READ_OPTIONS_H

#include <string>

namespace dhtread {

struct Options {
  int type = 22;          // as given: 11, 22 or 2302
  int pin = 4;            // Broadcom GPIO number
  int retries = 2;        // further attempts after a timeout or checksum failure
  bool json = false;
  bool simulate = false;  // read the simulated board instead of the GPIO registers
  float simulatedTemperature = 21.5f;
  float simulatedHumidity = 48.0f;
  bool help = false;
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // why the command line was refused
};

ParseResult parse_options(int argc, char *const argv[]);

const char *usage_text();

}  // namespace dhtread

#endif
