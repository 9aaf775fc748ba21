#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board_report.h"
#include "pi_dht_read.h"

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

bool parse_long(const char *text, long low, long high, long *out) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

constexpr double LONGEST_INTERVAL_S = 86400.0;  // a day

// Seconds, whole or decimal, more than 0 and at most a day, in nanoseconds.
bool parse_interval(const char *text, int64_t *outNs) {
  char *end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' ||
      !(seconds > 0.0 && seconds <= LONGEST_INTERVAL_S)) {
    return false;
  }
  *outNs = static_cast<int64_t>(std::llround(seconds * 1e9));
  return true;
}

enum OptionId {
  OPT_TYPE = 't',
  OPT_PIN = 'p',
  OPT_RETRIES = 'r',
  OPT_JSON = 'j',
  OPT_HELP = 'h',
  OPT_SIMULATE = 1000,
  OPT_SIM_TEMPERATURE,
  OPT_SIM_HUMIDITY,
  OPT_VERSION,
  OPT_CSV,
  OPT_EVERY,
  OPT_COUNT
};

const struct option LONG_OPTIONS[] = {
    {"type", required_argument, nullptr, OPT_TYPE},
    {"pin", required_argument, nullptr, OPT_PIN},
    {"retries", required_argument, nullptr, OPT_RETRIES},
    {"json", no_argument, nullptr, OPT_JSON},
    {"csv", no_argument, nullptr, OPT_CSV},
    {"every", required_argument, nullptr, OPT_EVERY},
    {"count", required_argument, nullptr, OPT_COUNT},
    {"simulate", no_argument, nullptr, OPT_SIMULATE},
    {"temperature", required_argument, nullptr, OPT_SIM_TEMPERATURE},
    {"humidity", required_argument, nullptr, OPT_SIM_HUMIDITY},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Why getopt refused `word`, the command-line word it was reading, naming
// the option itself: "-x" of a cluster "-jx", "--bogus" of "--bogus=1".
std::string refusal(const char *word, int result, int shortOption) {
  if (std::strncmp(word, "--", 2) != 0) {
    const std::string name = std::string("-") + static_cast<char>(shortOption);
    return result == ':' ? "option needs a value: " + name : "unknown option: " + name;
  }
  const char *equals = std::strchr(word, '=');
  const std::string name(
      word + 2, equals != nullptr ? static_cast<size_t>(equals - word - 2) : std::strlen(word + 2));
  if (result == ':') {
    return "option needs a value: --" + name;
  }
  std::string matches;
  int matchCount = 0;
  for (const struct option *o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (name == o->name) {
      // Only a refused value can make getopt refuse a whole name.
      return "option --" + name + " takes no value";
    }
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      matches += (matchCount++ == 0 ? "--" : ", --") + std::string(o->name);
    }
  }
  if (matchCount == 1 && equals != nullptr) {
    return "option " + matches + " takes no value";
  }
  if (matchCount > 1) {
    return "ambiguous option: --" + name + " (" + matches + ")";
  }
  return "unknown option: --" + name;
}

}  // namespace

// The sensors' minimum interval between reads: 1 s for the DHT11, 2 s for
// the DHT22 and AM2302. Keep SensorType.java in step.
unsigned minimum_interval_seconds(int type) { return type == DHT_TYPE_DHT11 ? 1 : 2; }

std::string version_text() { return std::string("dht-read (pi_dht) ") + DHT_READ_VERSION + "\n"; }

// The help states the pin range in words.
static_assert(DHT_PIN_MAX == 31, "the help's --pin range follows DHT_PIN_MAX");

namespace {

// The help, above and below the board list, which is the library's.
const char *usage_head() {
  return "Usage: dht-read [-t 11|22|2302] [-p N] [-r N] [-j | --csv]\n"
         "                [--every SECONDS [--count N]]\n"
         "                [--simulate [--temperature C] [--humidity RH]]\n"
         "       dht-read -h | --help | --version\n"
         "\n"
         "Reads a DHT11, DHT22 or AM2302 sensor on a GPIO pin of a Raspberry Pi and prints\n"
         "temperature and humidity. Needs root, or a user in group gpio (/dev/gpiomem;\n"
         "on a Pi 5, /dev/gpiomem0).\n"
         "Boards: ";
}

const char *usage_options() {
  return "\n"
         "\n"
         "  -t, --type T         sensor type: 11, 22 or 2302 (default 22)\n"
         "  -p, --pin N          GPIO number, Broadcom numbering, 0 to 31 (default 4);\n"
         "                       0 to 27 on a Pi 5\n"
         "  -r, --retries N      further attempts after a failed read, 0 to 100 (default 2;\n"
         "                       not with --every)\n"
         "  -j, --json           print JSON, one object per reading, instead of text\n"
         "      --csv            print CSV, a header line and one line per reading\n"
         "      --every SECONDS  read again and again, one attempt every SECONDS (at least\n"
         "                       1 for a DHT11, 2 for a DHT22 or AM2302; at most 86400),\n"
         "                       one line each, until SIGINT or SIGTERM; then a summary\n"
         "                       on standard error\n"
         "      --count N        with --every: stop after N readings\n"
         "      --simulate       read a simulated sensor of the chosen type on a simulated\n"
         "                       board instead of the hardware (works on any machine,\n"
         "                       touches no device)\n"
         "      --temperature C  simulated temperature, -40 to 80 (default 21.5)\n"
         "      --humidity RH    simulated humidity, 0 to 100 (default 48.0)\n"
         "  -h, --help           this text\n"
         "      --version        the version of dht-read\n";
}

}  // namespace

const char *usage_text() {
  static const std::string TEXT = std::string(usage_head()) + supported_boards() + usage_options();
  return TEXT.c_str();
}

ParseResult parse_options(int argc, char *const argv[]) {
  ParseResult result;
  bool simulatedValueGiven = false;
  bool retriesGiven = false;
  optind = 0;  // restart getopt: parse_options may run more than once per process
  opterr = 0;  // errors are reported by the caller
  for (;;) {
    // '+': options end at the first other word, so the word getopt reads is
    // the one at optind when it is called, and an error can name its option.
    const int wordIndex = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, argv, "+:t:p:r:jh", LONG_OPTIONS, nullptr);
    if (option == -1) {
      break;
    }
    Options &o = result.options;
    switch (option) {
      case OPT_TYPE:
        if (!parse_int(optarg, 0, 9999, &o.type) ||
            (o.type != 11 && o.type != 22 && o.type != 2302)) {
          result.error = std::string("--type must be 11, 22 or 2302, not '") + optarg + "'";
          return result;
        }
        break;
      case OPT_PIN:
        if (!parse_int(optarg, 0, DHT_PIN_MAX, &o.pin)) {
          result.error = "--pin must be a GPIO number from 0 to " + std::to_string(DHT_PIN_MAX) +
                         ", not '" + optarg + "'";
          return result;
        }
        break;
      case OPT_RETRIES:
        if (!parse_int(optarg, 0, 100, &o.retries)) {
          result.error = std::string("--retries must be 0 to 100, not '") + optarg + "'";
          return result;
        }
        retriesGiven = true;
        break;
      case OPT_CSV:
        o.csv = true;
        break;
      case OPT_EVERY:
        if (!parse_interval(optarg, &o.everyNs)) {
          result.error =
              std::string(
                  "--every must be a number of seconds, more than 0 and at most 86400, not '") +
              optarg + "'";
          return result;
        }
        break;
      case OPT_COUNT:
        if (!parse_long(optarg, 1, 1000000000L, &o.count)) {
          result.error = std::string("--count must be 1 to 1000000000, not '") + optarg + "'";
          return result;
        }
        break;
      case OPT_VERSION:
        o.version = true;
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
      default:  // ':' or '?'
        result.error = refusal(argv[wordIndex], option, optopt);
        return result;
    }
  }
  if (optind < argc) {
    result.error = std::string("unexpected argument: ") + argv[optind];
    return result;
  }
  if (simulatedValueGiven && !result.options.simulate) {
    result.error =
        "--temperature and --humidity set the simulated sensor: use them with --simulate";
    return result;
  }
  const Options &o = result.options;
  if (o.json && o.csv) {
    result.error = "--json and --csv: choose one";
    return result;
  }
  if (o.count != 0 && o.everyNs == 0) {
    result.error = "--count goes with --every";
    return result;
  }
  if (o.everyNs != 0 && retriesGiven) {
    result.error = "--retries does not go with --every: each reading is one attempt";
    return result;
  }
  const unsigned minimum = minimum_interval_seconds(o.type);
  if (o.everyNs != 0 && o.everyNs < static_cast<int64_t>(minimum) * 1000000000) {
    result.error = "--every must be at least " + std::to_string(minimum) +
                   (minimum == 1 ? " second" : " seconds") +
                   " for this sensor type: it needs that rest between readings";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace dhtread
