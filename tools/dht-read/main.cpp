// dht-read: reads DHT11, DHT22 or AM2302 sensors on Raspberry Pi GPIO pins
// and prints temperature and humidity; with --simulate, the same reads
// against the simulated board.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board_report.h"
#include "capture_save.h"
#include "config_file.h"
#include "diagnostic_modes.h"
#include "exit_status.h"
#include "help_text.h"
#include "log_line.h"
#include "logging.h"
#include "mqtt_dry_run.h"
#include "mqtt_identity.h"
#include "mqtt_sink.h"
#include "options.h"
#include "output_check.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "signal_hold.h"
#include "simulated_sensor.h"
#include "single_read.h"
#include "stdout_sink.h"

namespace {

using dhtread::EXIT_SIMULATION_FAILED;
using dhtread::EXIT_UNSUPPORTED_BOARD;
using dhtread::EXIT_USAGE;

// For a run that ended before any read: the record of each sensor that the
// format has for it (JSON: one object each; text and CSV: none).
void print_no_read(const dhtread::Options &options, const char *statusName,
                   const std::string &error) {
  const dhtread::Formatter &formatter = dhtread::formatter_for(options.format);
  if (formatter.noRead == nullptr) {
    return;
  }
  for (const dhtread::SensorSpec &sensor : options.sensors) {
    dhtread::ReadOutcome none;
    none.type = sensor.type;
    none.pin = sensor.pin;
    none.simulated = options.simulate;
    dhtread::print_output_line(formatter.noRead(none, statusName, error));
  }
}

// The board to read: the simulated one, or the library's verdict on this
// one (it maps nothing on a board it refuses). 0, or the exit status.
int set_up_board(const dhtread::Options &options) {
  if (options.simulate) {
    const std::string failure = dhtread::attach_simulated_sensors(
        options.sensors, options.simulatedTemperature, options.simulatedHumidity);
    if (!failure.empty()) {
      // Nothing was read: this is no failed read, and no read is tried.
      dhtread::log_line(dhtread::LogPriority::Error,
                        "dht-read: the simulated board could not be set up: " + failure);
      print_no_read(options, "simulation_failed",
                    "the simulated board could not be set up: " + failure);
      return EXIT_SIMULATION_FAILED;
    }
    return 0;
  }
  pi_mmio_board_info board = {};
  if (pi_mmio_board(&board) != PI_MMIO_OK) {
    const std::string refusal = dhtread::refusal_message(board);
    dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + refusal);
    dhtread::log_line(dhtread::LogPriority::Info,
                      std::string("Supported boards: ") + dhtread::supported_boards());
    dhtread::log_line(dhtread::LogPriority::Info,
                      "Use --simulate to read a simulated sensor here.");
    print_no_read(options, "unsupported_board", refusal);
    return EXIT_UNSUPPORTED_BOARD;
  }
  return 0;
}

// --mqtt-remove: the instance's entities and retained messages cleared.
int remove_entities(const dhtread::Options &options) {
  std::string error;
  int status = EXIT_USAGE;
  const std::unique_ptr<dhtread::ReadingSink> removal =
      dhtread::open_mqtt_sink(options.mqtt, options.sensors, &error, &status);
  if (removal == nullptr) {
    dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + error);
    return status;
  }
  removal->end();
  status = removal->stop_status();
  if (status != 0) {
    dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + removal->stop_reason());
    return status;
  }
  dhtread::log_line(dhtread::LogPriority::Info,
                    "dht-read: MQTT: the entities and retained messages of this instance are "
                    "removed");
  return 0;
}

// Everything but the final check of standard output. A command line that
// was not understood gets its message on standard error only: whether it
// asked for JSON cannot be known (in "--pin --json", --json is the pin).
// Every other outcome of a run with --json is one JSON object per sensor on
// standard output, the refusals too, so that a script needs no second parser.
int run(int argc, char *argv[]) {
  std::vector<std::string> words;
  std::string configError;
  if (!dhtread::expand_config_file(argc, argv, &words, &configError)) {
    dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + configError);
    return EXIT_USAGE;
  }
  std::vector<char *> arguments;
  for (std::string &word : words) {
    arguments.push_back(&word[0]);
  }
  arguments.push_back(nullptr);
  dhtread::ParseResult parsed =
      dhtread::parse_options(static_cast<int>(words.size()), arguments.data());
  if (!parsed.ok) {
    dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + parsed.error);
    dhtread::log_line(dhtread::LogPriority::Info, "Try 'dht-read --help'.");
    return EXIT_USAGE;
  }
  // The options themselves, not a copy: copying their vector of sensors would
  // make the program need a newer C++ runtime than the oldest system it is for.
  dhtread::Options &options = parsed.options;
  // pi-dht@NAME reads /etc/pi-dht/NAME.conf: instance NAME.
  const std::string configFile = dhtread::config_file_path(argc, argv);
  if (options.mqtt.instance.empty() && !configFile.empty()) {
    options.mqtt.instance = dhtread::instance_of_config(configFile);
  }
  if (options.help) {
    dhtread::print_output(dhtread::usage_text());
    return 0;
  }
  if (options.version) {
    dhtread::print_output(dhtread::version_text());
    return 0;
  }
  if (options.benchmark) {
    return dhtread::run_benchmark_mode(options);  // plain memory: no board, no pin
  }
  if (options.mqtt.remove) {
    return remove_entities(options);
  }
  const int boardStatus = set_up_board(options);
  if (boardStatus != 0) {
    return boardStatus;
  }
  if (options.diagnose) {
    return dhtread::run_diagnose_mode(options);
  }

  // Every read of every mode: a signal that would end the process waits for
  // the read to let the line go.
  const dhtread::ReadFunction read = dhtread::with_stop_signals_held(
      options.saveCapturesDir.empty()
          ? dhtread::ReadFunction(pi_dht_read)
          : dhtread::capture_saving_read(options.saveCapturesDir, options.simulate));
  if (options.mqtt.dryRun) {
    return dhtread::run_mqtt_dry_run(options, read);
  }
  const bool logging = options.everyNs != 0;
  // One read: a failure in text is for the person on standard error.
  dhtread::StdoutSink standardOutput(options.format, !logging);
  std::vector<dhtread::ReadingSink *> sinks = {&standardOutput};
  if (logging) {
    // The readings to an MQTT broker as well: its settings and login are
    // checked before the first reading.
    std::unique_ptr<dhtread::ReadingSink> mqtt;
    if (!options.mqtt.url.empty()) {
      std::string error;
      int status = EXIT_USAGE;
      mqtt = dhtread::open_mqtt_sink(options.mqtt, options.sensors, &error, &status);
      if (mqtt == nullptr) {
        dhtread::log_line(dhtread::LogPriority::Error, "dht-read: " + error);
        return status;
      }
      sinks.push_back(mqtt.get());
    }
    return dhtread::run_logging(options, read, sinks);
  }
  return dhtread::run_single(options, read, dhtread::sleep_ns, sinks);
}

}  // namespace

int main(int argc, char *argv[]) { return dhtread::finish_output(run(argc, argv)); }
