#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace dhtread {
namespace {

bool parse_int(const char *text, long low, long high, int *out) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool parse_float(const char *text, float low, float high, float *out) {
  char *end = nullptr;
  errno = 0;
  float value = std::strtof(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value >= low && value <= high)) {
    return false;
  }
  *out = value;
  return true;
}

enum OptionId { OPT_TYPE = 't', OPT_PIN = 'p', OPT_RETRIES = 'r', OPT_JSON = 'j',
                OPT_HELP = 'h', OPT_SIMULATE = 1000, OPT_SIM_TEMPERATURE, OPT_SIM_HUMIDITY };

}  // namespace

// The board list: keep in step with supported_boards() in board_report.cpp.
const char *usage_text() {
  return "Usage: dht-read [--type 11|22|2302] [--pin N] [--retries N] [--json]\n"
         "                [--simulate [--temperature C] [--humidity RH]]\n"
         "\n"
         "Reads a DHT11, DHT22 or AM2302 sensor on a GPIO pin of a Raspberry Pi and prints\n"
         "temperature and humidity. Needs root, or a user in group gpio (/dev/gpiomem;\n"
         "on a Pi 5, /dev/gpiomem0).\n"
         "Boards: Raspberry Pi 1, Zero, Zero W, CM1 (BCM2835); Pi 2 (BCM2836, BCM2837);\n"
         "Pi 3, 3+, Zero 2 W, CM3 (BCM2837); Pi 4, 400, CM4 (BCM2711);\n"
         "Pi 5, 500, CM5 (BCM2712, GPIO in the RP1 chip).\n"
         "\n"
         "  --type T         sensor type: 11, 22 or 2302 (default 22)\n"
         "  --pin N          GPIO number, Broadcom numbering, 0 to 31; 0 to 27 on a Pi 5\n"
         "                   (default 4)\n"
         "  --retries N      further attempts after a failed read, 0 to 100 (default 2)\n"
         "  --json           print one JSON object instead of text\n"
         "  --simulate       read a simulated DHT22 on a simulated board instead of the\n"
         "                   hardware (works on any machine, touches no device)\n"
         "  --temperature C  simulated temperature, -40 to 80 (default 21.5)\n"
         "  --humidity RH    simulated humidity, 0 to 100 (default 48.0)\n"
         "  --help           this text\n";
}

ParseResult parse_options(int argc, char *const argv[]) {
  static const struct option longOptions[] = {
      {"type", required_argument, nullptr, OPT_TYPE},
      {"pin", required_argument, nullptr, OPT_PIN},
      {"retries", required_argument, nullptr, OPT_RETRIES},
      {"json", no_argument, nullptr, OPT_JSON},
      {"simulate", no_argument, nullptr, OPT_SIMULATE},
      {"temperature", required_argument, nullptr, OPT_SIM_TEMPERATURE},
      {"humidity", required_argument, nullptr, OPT_SIM_HUMIDITY},
      {"help", no_argument, nullptr, OPT_HELP},
      {nullptr, 0, nullptr, 0},
  };
  ParseResult result;
  bool simulatedValueGiven = false;
  optind = 0;  // restart getopt: parse_options may run more than once per process
  opterr = 0;  // errors are reported by the caller
  int option;
  while ((option = getopt_long(argc, argv, ":t:p:r:jh", longOptions, nullptr)) != -1) {
    Options &o = result.options;
    switch (option) {
      case OPT_TYPE:
        if (!parse_int(optarg, 0, 9999, &o.type) || (o.type != 11 && o.type != 22 && o.type != 2302)) {
          result.error = std::string("--type must be 11, 22 or 2302, not '") + optarg + "'";
          return result;
        }
        break;
      case OPT_PIN:
        if (!parse_int(optarg, 0, 31, &o.pin)) {
          result.error = std::string("--pin must be a GPIO number from 0 to 31, not '") + optarg + "'";
          return result;
        }
        break;
      case OPT_RETRIES:
        if (!parse_int(optarg, 0, 100, &o.retries)) {
          result.error = std::string("--retries must be 0 to 100, not '") + optarg + "'";
          return result;
        }
        break;
      case OPT_JSON:
        o.json = true;
        break;
      case OPT_SIMULATE:
        o.simulate = true;
        break;
      case OPT_SIM_TEMPERATURE:
        if (!parse_float(optarg, -40.0f, 80.0f, &o.simulatedTemperature)) {
          result.error = std::string("--temperature must be -40 to 80, not '") + optarg + "'";
          return result;
        }
        simulatedValueGiven = true;
        break;
      case OPT_SIM_HUMIDITY:
        if (!parse_float(optarg, 0.0f, 100.0f, &o.simulatedHumidity)) {
          result.error = std::string("--humidity must be 0 to 100, not '") + optarg + "'";
          return result;
        }
        simulatedValueGiven = true;
        break;
      case OPT_HELP:
        o.help = true;
        break;
      case ':':
        result.error = std::string("option needs a value: ") + argv[optind - 1];
        return result;
      default:
        result.error = std::string("unknown option: ") + argv[optind - 1];
        return result;
    }
  }
  if (optind < argc) {
    result.error = std::string("unexpected argument: ") + argv[optind];
    return result;
  }
  if (simulatedValueGiven && !result.options.simulate) {
    result.error = "--temperature and --humidity set the simulated sensor: use them with --simulate";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace dhtread
