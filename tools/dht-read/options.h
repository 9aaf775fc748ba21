// Command line of dht-read.
#ifndef DHT_READ_OPTIONS_H
#define DHT_READ_OPTIONS_H

#include <cstdint>
#include <string>

#include "mqtt_sink.h"

namespace dhtread {

struct Options {
  int type = 22;    // as given: 11, 22 or 2302
  int pin = 4;      // Broadcom GPIO number
  int retries = 2;  // further attempts after a timeout or checksum failure
  bool json = false;
  bool csv = false;       // CSV lines after a header line
  int64_t everyNs = 0;    // logging: a reading every this long; 0 = one read
  long count = 0;         // logging: this many readings; 0 = until stopped
  bool simulate = false;  // read the simulated board instead of the GPIO registers
  float simulatedTemperature = 21.5f;
  float simulatedHumidity = 48.0f;
  MqttSettings mqtt;  // --mqtt and its options, with --every
  bool help = false;
  bool version = false;
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // why the command line was refused
};

ParseResult parse_options(int argc, char *const argv[]);

const char *usage_text();

// "dht-read (pi_dht) <the project's version>" and a newline.
std::string version_text();

// The shortest time between two readings that the sensor allows: it needs
// a rest between measurements or answers with the previous one, or not at
// all. 1 s for the DHT11, 2 s for the DHT22 and AM2302.
unsigned minimum_interval_seconds(int type);

}  // namespace dhtread

#endif
