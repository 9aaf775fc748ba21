// dht-read: reads a DHT11, DHT22 or AM2302 sensor on a Raspberry Pi GPIO pin
// and prints temperature and humidity; with --simulate, the same read against
// the simulated board.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "board_report.h"
#include "config_file.h"
#include "exit_status.h"
#include "logging.h"
#include "options.h"
#include "output_check.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "read_board.h"
#include "report.h"
#include "simulated_sensor.h"

namespace {

using dhtread::EXIT_READ_FAILED;
using dhtread::EXIT_SIMULATION_FAILED;
using dhtread::EXIT_UNSUPPORTED_BOARD;
using dhtread::EXIT_USAGE;

// What a disturbance causes, so that another attempt may succeed; a refused
// call or missing GPIO access would meet the next attempt again. Keep
// ReadStatus.isTransient (Java) in step.
bool worth_retrying(int status) {
  return status == DHT_READ_TIMEOUT || status == DHT_READ_CHECKSUM;
}

// With --json, the JSON object of a run that ended before any read.
void print_json_no_read(const dhtread::Options &options, const char *statusName,
                        const std::string &error) {
  if (!options.json) {
    return;
  }
  dhtread::ReadOutcome none;
  none.type = options.type;
  none.pin = options.pin;
  none.simulated = options.simulate;
  std::printf("%s\n", dhtread::format_json_no_read(none, statusName, error).c_str());
}

// Everything but the final check of standard output. A command line that
// was not understood gets its message on standard error only: whether it
// asked for JSON cannot be known (in "--pin --json", --json is the pin).
// Every other outcome of a run with --json is one JSON object on standard
// output, the refusals too, so that a script needs no second parser.
int run(int argc, char *argv[]) {
  std::vector<std::string> words;
  std::string configError;
  if (!dhtread::expand_config_file(argc, argv, &words, &configError)) {
    std::fprintf(stderr, "dht-read: %s\n", configError.c_str());
    return EXIT_USAGE;
  }
  std::vector<char *> arguments;
  for (std::string &word : words) {
    arguments.push_back(&word[0]);
  }
  arguments.push_back(nullptr);
  const dhtread::ParseResult parsed =
      dhtread::parse_options(static_cast<int>(words.size()), arguments.data());
  if (!parsed.ok) {
    std::fprintf(stderr, "dht-read: %s\nTry 'dht-read --help'.\n", parsed.error.c_str());
    return EXIT_USAGE;
  }
  const dhtread::Options &options = parsed.options;
  if (options.help) {
    std::fputs(dhtread::usage_text(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(dhtread::version_text().c_str(), stdout);
    return 0;
  }

  const int libraryType = dht_read_type(options.type);

  if (options.simulate) {
    const std::string failure = dhtread::attach_simulated_sensor(
        libraryType, options.pin, options.simulatedTemperature, options.simulatedHumidity);
    if (!failure.empty()) {
      // Nothing was read: this is no failed read, and no read is tried.
      std::fprintf(stderr, "dht-read: the simulated board could not be set up: %s\n",
                   failure.c_str());
      print_json_no_read(options, "simulation_failed",
                         "the simulated board could not be set up: " + failure);
      return EXIT_SIMULATION_FAILED;
    }
  } else {
    // The library's own verdict: it maps nothing on a board it refuses.
    pi_mmio_board_info board = {};
    if (pi_mmio_board(&board) != PI_MMIO_OK) {
      const std::string refusal = dhtread::refusal_message(board);
      std::fprintf(stderr,
                   "dht-read: %s\nSupported boards: %s\n"
                   "Use --simulate to read a simulated sensor here.\n",
                   refusal.c_str(), dhtread::supported_boards());
      print_json_no_read(options, "unsupported_board", refusal);
      return EXIT_UNSUPPORTED_BOARD;
    }
  }

  if (options.everyNs != 0) {
    return dhtread::run_logging(options, libraryType);
  }

  dhtread::ReadOutcome outcome;
  outcome.type = options.type;
  outcome.pin = options.pin;
  outcome.simulated = options.simulate;
  outcome.attempts = 0;
  if (options.csv) {
    outcome.time = dhtread::rfc3339_local_time(time(nullptr));
  }
  for (int attempt = 0; attempt <= options.retries; ++attempt) {
    if (attempt > 0) {
      sleep(dhtread::minimum_interval_seconds(libraryType));
    }
    outcome.attempts = attempt + 1;
    outcome.status = pi_dht_read(libraryType, options.pin, &outcome.humidity, &outcome.temperature);
    if (!worth_retrying(outcome.status)) {
      break;
    }
  }
  dhtread::note_board(outcome);

  if (options.csv) {
    std::printf("%s\n%s\n", dhtread::csv_header(), dhtread::format_csv(outcome).c_str());
    return outcome.status == DHT_READ_OK ? 0 : EXIT_READ_FAILED;
  }
  const std::string text =
      options.json ? dhtread::format_json(outcome) : dhtread::format_text(outcome);
  std::FILE *stream = outcome.status == DHT_READ_OK || options.json ? stdout : stderr;
  std::fprintf(stream, "%s\n", text.c_str());
  return outcome.status == DHT_READ_OK ? 0 : EXIT_READ_FAILED;
}

}  // namespace

int main(int argc, char *argv[]) { return dhtread::finish_output(run(argc, argv)); }
