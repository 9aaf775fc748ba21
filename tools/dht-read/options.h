// Command line of dht-read.
#ifndef DHT_READ_OPTIONS_H
#define DHT_READ_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output_format.h"
#include "sensor_spec.h"

#include "mqtt_sink.h"

namespace dhtread {

struct Options {
  // The sensors, in the order given: one from -t/-p (or the defaults), or
  // one for each --sensor. Never empty after parse_options, no pin twice.
  std::vector<SensorSpec> sensors;
  int retries = 2;  // further attempts after a timeout or checksum failure
  OutputFormat format = OutputFormat::Text;
  int64_t everyNs = 0;    // logging: a reading every this long; 0 = one read
  long count = 0;         // logging: this many readings of each sensor; 0 = until stopped
  bool simulate = false;  // read the simulated board instead of the GPIO registers
  // What the simulated sensors measure; without a value, each its type's
  // default (simulated_values.h).
  std::optional<float> simulatedTemperature;
  std::optional<float> simulatedHumidity;
  MqttSettings mqtt;  // --mqtt and its options, with --every
  // --diagnose: `count` attempts (DIAGNOSE_DEFAULT_COUNT without --count) at
  // the sensor's minimum interval, each with its cause, then a summary.
  bool diagnose = false;
  std::string saveCapturesDir;  // --save-captures: every failed attempt's capture as a file
  // --benchmark: the read on plain memory under loads (benchmark.h).
  bool benchmark = false;
  double benchmarkSeconds = 20.0;
  std::vector<std::string> benchmarkLoads;  // empty: every one
  bool help = false;
  bool version = false;
};

constexpr long DIAGNOSE_DEFAULT_COUNT = 20;

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // why the command line was refused
};

ParseResult parse_options(int argc, char *const argv[]);

}  // namespace dhtread

#endif
