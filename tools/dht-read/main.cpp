// dht-read: reads a DHT11, DHT22 or AM2302 sensor on a Raspberry Pi GPIO pin
// and prints temperature and humidity; with --simulate, the same read against
// the simulated board.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "board_report.h"
#include "options.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "report.h"
#include "simulated_sensor.h"

namespace {

constexpr int EXIT_READ_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_UNSUPPORTED_BOARD = 3;

// The sensors need a rest between measurements or they answer with the
// previous one, or not at all.
unsigned minimum_interval_seconds(int type) { return type == DHT_TYPE_DHT11 ? 1 : 2; }

bool worth_retrying(int status) {
  return status == DHT_READ_TIMEOUT || status == DHT_READ_CHECKSUM;
}

}  // namespace

int main(int argc, char *argv[]) {
  const dhtread::ParseResult parsed = dhtread::parse_options(argc, argv);
  if (!parsed.ok) {
    std::fprintf(stderr, "dht-read: %s\nTry 'dht-read --help'.\n", parsed.error.c_str());
    return EXIT_USAGE;
  }
  const dhtread::Options &options = parsed.options;
  if (options.help) {
    std::fputs(dhtread::usage_text(), stdout);
    return 0;
  }

  // The library speaks only 11 and 22; the AM2302 uses the DHT22 format.
  const int libraryType = options.type == DHT_TYPE_AM2302 ? DHT_TYPE_DHT22 : options.type;

  if (options.simulate) {
    dhtread::attach_simulated_sensor(libraryType, options.pin, options.simulatedTemperature,
                                     options.simulatedHumidity);
  } else {
    // The library's own verdict: it maps nothing on a board it refuses.
    pi_mmio_board_info board = {};
    if (pi_mmio_board(&board) != PI_MMIO_OK) {
      std::fprintf(stderr,
                   "dht-read: %s\nSupported boards: %s\n"
                   "Use --simulate to read a simulated sensor here.\n",
                   dhtread::refusal_message(board).c_str(), dhtread::supported_boards());
      return EXIT_UNSUPPORTED_BOARD;
    }
  }

  dhtread::ReadOutcome outcome;
  outcome.type = options.type;
  outcome.pin = options.pin;
  outcome.simulated = options.simulate;
  outcome.attempts = 0;
  for (int attempt = 0; attempt <= options.retries; ++attempt) {
    if (attempt > 0) {
      sleep(minimum_interval_seconds(libraryType));
    }
    outcome.attempts = attempt + 1;
    outcome.status = pi_dht_read(libraryType, options.pin, &outcome.humidity, &outcome.temperature);
    if (!worth_retrying(outcome.status)) {
      break;
    }
  }
  if (!options.simulate) {
    pi_mmio_board_info board = {};
    pi_mmio_board(&board);
    outcome.board = dhtread::board_and_device(board);
    if (outcome.status == DHT_READ_NO_GPIO) {
      outcome.noGpioReason = dhtread::no_gpio_reason(board);
    }
  }

  const std::string text = options.json ? dhtread::format_json(outcome) : dhtread::format_text(outcome);
  std::FILE *stream = outcome.status == DHT_READ_OK || options.json ? stdout : stderr;
  std::fprintf(stream, "%s\n", text.c_str());
  return outcome.status == DHT_READ_OK ? 0 : EXIT_READ_FAILED;
}
