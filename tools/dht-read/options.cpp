/*
 * Turns the command line into Options in two passes. The first takes one option at a time from
 * getopt_long: those with a value mostly go through a table of parsers, the rest through a switch,
 * and the first refusal ends the parse with its message. Given notes beside the options what was
 * said, where the resulting values alone could not tell. The second pass, contradiction(), judges
 * the options together and fills in what depends on more than one of them, so it has to run after
 * the last option is read. getopt's state is global to the process, so two parses must not
 * overlap.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "benchmark.h"
#include "mqtt_messages.h"
#include "mqtt_url.h"
#include "pi_dht_read.h"
#include "simulated_values.h"

namespace dhtread {
namespace {

// errno is cleared first because strtol reports overflow only there. `end` catches both a text
// without a number and trailing characters, as in "5x". On a refusal `out` is not written.
bool parse_long(const char *text, long low, long high, long *out) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

// The bounds must fit an int, since the value is narrowed after the check.
bool parse_int(const char *text, long low, long high, int *out) {
  long value = 0;
  if (!parse_long(text, low, high, &value)) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool parse_float(const char *text, float low, float high, std::optional<float> *out) {
  char *end = nullptr;
  errno = 0;
  const float value = std::strtof(text, &end);
  // The range test is written as a negation so that "nan", which strtof accepts, is refused: its
  // comparisons are all false.
  if (errno != 0 || end == text || *end != '\0' || !(value >= low && value <= high)) {
    return false;
  }
  *out = value;
  return true;
}

// The number is stored before it is compared with the known types, so `out` may hold a refused
// one. The callers give up the parse then.
bool parse_type(const char *text, int *out) {
  return parse_int(text, 0, 9999, out) &&
         (*out == DHT_TYPE_DHT11 || *out == DHT_TYPE_DHT22 || *out == DHT_TYPE_AM2302);
}

bool parse_pin(const char *text, int *out) { return parse_int(text, 0, DHT_PIN_MAX, out); }

// TYPE:PIN, as "22:4".
bool parse_sensor(const char *text, SensorSpec *out) {
  // "22:4" is cut at offset 2 into "22" and "4". The first colon decides, so "22:4:5" leaves "4:5"
  // for the pin, which parse_pin refuses.
  const char *colon = std::strchr(text, ':');
  if (colon == nullptr) {
    return false;
  }
  const std::string type(text, static_cast<size_t>(colon - text));
  return parse_type(type.c_str(), &out->type) && parse_pin(colon + 1, &out->pin);
}

constexpr double LONGEST_INTERVAL_S = 86400.0;  // a day

// Seconds, whole or decimal, more than 0 and at most a day, in nanoseconds.
bool parse_interval(const char *text, int64_t *outNs) {
  char *end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  // Negated to refuse NaN as well. The upper bound also keeps the result well inside an int64_t: a
  // day is 8.64e13 ns, and "0.5" becomes 500000000.
  if (errno != 0 || end == text || *end != '\0' ||
      !(seconds > 0.0 && seconds <= LONGEST_INTERVAL_S)) {
    return false;
  }
  *outNs = static_cast<int64_t>(std::llround(seconds * 1e9));
  return true;
}

// An option with a short form uses its letter as its id, so getopt_long returns the same value for
// -t and --type. The others start at 1000, beyond any character, and cannot collide with a letter
// or with getopt's ':' and '?'.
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
  OPT_COUNT,
  OPT_SENSOR,
  OPT_MQTT,
  OPT_MQTT_CA,
  OPT_MQTT_CREDENTIALS,
  OPT_MQTT_PREFIX,
  OPT_MQTT_QUEUE,
  OPT_MQTT_CERT,
  OPT_MQTT_KEY,
  OPT_MQTT_INSTANCE,
  OPT_MQTT_DISCOVERY_PREFIX,
  OPT_MQTT_CLIENT_ID,
  OPT_MQTT_OBJECT_ID,
  OPT_MQTT_DRY_RUN,
  OPT_MQTT_REMOVE,
  OPT_CONFIG,
  OPT_DIAGNOSE,
  OPT_SAVE_CAPTURES,
  OPT_BENCHMARK,
  OPT_SECONDS,
  OPT_LOAD
};

// With a null flag pointer getopt_long returns the id in the last column. A new option needs a row
// here and either a row in VALUE_OPTIONS or a case in parse_options; without one it would end up
// reported as refused. The row of nulls ends the table for getopt and for the loop in refusal().
const struct option LONG_OPTIONS[] = {
    {"type", required_argument, nullptr, OPT_TYPE},
    {"pin", required_argument, nullptr, OPT_PIN},
    {"sensor", required_argument, nullptr, OPT_SENSOR},
    {"retries", required_argument, nullptr, OPT_RETRIES},
    {"json", no_argument, nullptr, OPT_JSON},
    {"csv", no_argument, nullptr, OPT_CSV},
    {"every", required_argument, nullptr, OPT_EVERY},
    {"count", required_argument, nullptr, OPT_COUNT},
    {"mqtt", required_argument, nullptr, OPT_MQTT},
    {"mqtt-ca", required_argument, nullptr, OPT_MQTT_CA},
    {"mqtt-credentials", required_argument, nullptr, OPT_MQTT_CREDENTIALS},
    {"mqtt-prefix", required_argument, nullptr, OPT_MQTT_PREFIX},
    {"mqtt-queue", required_argument, nullptr, OPT_MQTT_QUEUE},
    {"mqtt-cert", required_argument, nullptr, OPT_MQTT_CERT},
    {"mqtt-key", required_argument, nullptr, OPT_MQTT_KEY},
    {"mqtt-instance", required_argument, nullptr, OPT_MQTT_INSTANCE},
    {"mqtt-discovery-prefix", required_argument, nullptr, OPT_MQTT_DISCOVERY_PREFIX},
    {"mqtt-client-id", required_argument, nullptr, OPT_MQTT_CLIENT_ID},
    {"mqtt-object-id", no_argument, nullptr, OPT_MQTT_OBJECT_ID},
    {"mqtt-dry-run", no_argument, nullptr, OPT_MQTT_DRY_RUN},
    {"mqtt-remove", no_argument, nullptr, OPT_MQTT_REMOVE},
    {"config", required_argument, nullptr, OPT_CONFIG},
    {"diagnose", no_argument, nullptr, OPT_DIAGNOSE},
    {"save-captures", required_argument, nullptr, OPT_SAVE_CAPTURES},
    {"benchmark", no_argument, nullptr, OPT_BENCHMARK},
    {"seconds", required_argument, nullptr, OPT_SECONDS},
    {"load", required_argument, nullptr, OPT_LOAD},
    {"simulate", no_argument, nullptr, OPT_SIMULATE},
    {"temperature", required_argument, nullptr, OPT_SIM_TEMPERATURE},
    {"humidity", required_argument, nullptr, OPT_SIM_HUMIDITY},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// What the command line has said so far, beyond the options themselves.
struct Given {
  // Stands in as the only sensor when no --sensor is given, see contradiction().
  SensorSpec single;  // -t and -p
  bool typeOrPin = false;
  // Needed beside the value because 0 is a valid number of retries.
  bool retries = false;
  bool simulatedValue = false;
  // Tells a chosen format from the default one, which options.format alone cannot.
  bool format = false;
  bool mqttOption = false;       // any --mqtt-* option
  bool benchmarkOption = false;  // --seconds or --load
};

// An option that takes a value: it parses the value into the options, or
// refuses it with "<what> must be <rule>, not '<value>'".
struct ValueOption {
  int id;
  const char *rule;
  // A plain function pointer, so the lambdas in the table must not capture: all they change comes
  // in as `options` and `given`. False makes parse_options report `rule` with the refused text.
  bool (*parse)(const char *text, Options &options, Given &given);
};

// Rows are found by id, so their order is free. An option given twice overwrites its earlier
// value, except --sensor and --load, which collect theirs in the order given.
const ValueOption VALUE_OPTIONS[] = {
    {OPT_TYPE, "--type must be 11, 22 or 2302",
     [](const char *text, Options &, Given &given) {
       given.typeOrPin = true;
       return parse_type(text, &given.single.type);
     }},
    {OPT_PIN, "--pin must be a GPIO number from 0 to 31",
     [](const char *text, Options &, Given &given) {
       given.typeOrPin = true;
       return parse_pin(text, &given.single.pin);
     }},
    {OPT_SENSOR, "--sensor must be TYPE:PIN, the type 11, 22 or 2302, the pin 0 to 31",
     [](const char *text, Options &options, Given &) {
       SensorSpec sensor;
       if (!parse_sensor(text, &sensor)) {
         return false;
       }
       options.sensors.push_back(sensor);
       return true;
     }},
    {OPT_RETRIES, "--retries must be 0 to 100",
     [](const char *text, Options &options, Given &given) {
       given.retries = true;
       return parse_int(text, 0, 100, &options.retries);
     }},
    {OPT_EVERY, "--every must be a number of seconds, more than 0 and at most 86400",
     [](const char *text, Options &options, Given &) {
       return parse_interval(text, &options.everyNs);
     }},
    {OPT_COUNT, "--count must be 1 to 1000000000",
     [](const char *text, Options &options, Given &) {
       // Starting at 1 leaves 0 free to mean that no count was given, which is how contradiction()
       // reads it.
       return parse_long(text, 1, 1000000000L, &options.count);
     }},
    {OPT_MQTT_CA, "--mqtt-ca must name a file",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.caFile = text;
       return *text != '\0';
     }},
    {OPT_MQTT_CREDENTIALS, "--mqtt-credentials must name a file",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.credentialsFile = text;
       // An empty name would read as no login at all, so it is refused here.
       return *text != '\0';
     }},
    {OPT_MQTT_PREFIX,
     "--mqtt-prefix must be a topic without the wildcards '+' and '#' that neither starts nor "
     "ends with '/'",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.prefix = text;
       // The function's own reason is dropped; only whether there is one counts, and the rule
       // above is what gets printed.
       return topic_prefix_problem(text).empty();
     }},
    {OPT_MQTT_QUEUE, "--mqtt-queue must be 1 to 1000000",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       long limit = 0;
       const bool ok = parse_long(text, 1, static_cast<long>(MQTT_QUEUE_MAX), &limit);
       // parse_long leaves `limit` at 0 when it refuses, so the cast to an unsigned type never
       // meets a negative number.
       options.mqtt.queueLimit = static_cast<size_t>(limit);
       return ok;
     }},
    {OPT_SAVE_CAPTURES, "--save-captures must name a directory",
     [](const char *text, Options &options, Given &) {
       options.saveCapturesDir = text;
       return *text != '\0';
     }},
    {OPT_SECONDS, "--seconds must be 1 to 3600",
     [](const char *text, Options &options, Given &given) {
       given.benchmarkOption = true;
       long seconds = 0;
       const bool ok = parse_long(text, 1, 3600, &seconds);
       options.benchmarkSeconds = static_cast<double>(seconds);
       return ok;
     }},
    {OPT_LOAD, "--load must be idle, cpu, memory, io, network or all",
     [](const char *text, Options &options, Given &given) {
       given.benchmarkOption = true;
       // Stored before it is checked, which does no harm since a refusal ends the parse.
       options.benchmarkLoads.push_back(text);
       return is_benchmark_load(text);
     }},
    {OPT_MQTT_CERT, "--mqtt-cert must name a file",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.certFile = text;
       return *text != '\0';
     }},
    {OPT_MQTT_KEY, "--mqtt-key must name a file",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.keyFile = text;
       return *text != '\0';
     }},
    {OPT_MQTT_INSTANCE, "--mqtt-instance must be 1 to 64 letters, digits, '_' or '-'",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.instance = text;
       // strspn counts the leading characters from the set, so the whole text is valid when that
       // count is its length: "a.b" gives 1 against 3. An empty text would pass that test with 0
       // against 0, hence the first condition.
       return *text != '\0' && std::strlen(text) <= 64 &&
              std::strspn(text,
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                  std::strlen(text);
     }},
    {OPT_MQTT_DISCOVERY_PREFIX,
     "--mqtt-discovery-prefix must be a topic without the wildcards '+' and '#' that neither "
     "starts nor ends with '/'",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.discoveryPrefix = text;
       return topic_prefix_problem(text).empty();
     }},
    {OPT_MQTT_CLIENT_ID, "--mqtt-client-id must be 1 to 256 characters",
     [](const char *text, Options &options, Given &given) {
       given.mqttOption = true;
       options.mqtt.clientId = text;
       return *text != '\0' && std::strlen(text) <= 256;
     }},
    {OPT_SIM_TEMPERATURE, "--temperature must be -40 to 80",
     [](const char *text, Options &options, Given &given) {
       given.simulatedValue = true;
       return parse_float(text, SIMULATED_TEMPERATURES.lowest, SIMULATED_TEMPERATURES.highest,
                          &options.simulatedTemperature);
     }},
    {OPT_SIM_HUMIDITY, "--humidity must be 0 to 100",
     [](const char *text, Options &options, Given &given) {
       given.simulatedValue = true;
       return parse_float(text, SIMULATED_HUMIDITIES.lowest, SIMULATED_HUMIDITIES.highest,
                          &options.simulatedHumidity);
     }},
};

// The rules above state the pin range and the simulated ranges in words.
static_assert(DHT_PIN_MAX == 31, "the messages' pin range follows DHT_PIN_MAX");
// Comparing floats with == is exact here, as these whole numbers have exact float values.
static_assert(SIMULATED_TEMPERATURES.lowest == -40.0f && SIMULATED_TEMPERATURES.highest == 80.0f,
              "--temperature's rule states the simulated sensors' range");
static_assert(SIMULATED_HUMIDITIES.lowest == 0.0f && SIMULATED_HUMIDITIES.highest == 100.0f,
              "--humidity's rule states the simulated sensors' range");

static_assert(MQTT_QUEUE_MAX == 1000000, "--mqtt-queue's rule and help state MQTT_QUEUE_MAX");

// Null for the plain flags, for --mqtt and --config, and for getopt's ':' and '?': these go on to
// the switch in parse_options.
const ValueOption *value_option(int id) {
  for (const ValueOption &option : VALUE_OPTIONS) {
    if (option.id == id) {
      return &option;
    }
  }
  return nullptr;
}

// Why getopt refused `word`, the command-line word it was reading, naming
// the option itself: "-x" of a cluster "-jx", "--bogus" of "--bogus=1".
std::string refusal(const char *word, int result, int shortOption) {
  // For a short option the word may be a cluster, so the letter comes from getopt's optopt
  // instead.
  if (std::strncmp(word, "--", 2) != 0) {
    const std::string name = std::string("-") + static_cast<char>(shortOption);
    return result == ':' ? "option needs a value: " + name : "unknown option: " + name;
  }
  const char *equals = std::strchr(word, '=');
  // In "--bogus=1" the '=' is at offset 7, and 7 - 2 leaves the 5 characters of "bogus".
  const std::string name(
      word + 2, equals != nullptr ? static_cast<size_t>(equals - word - 2) : std::strlen(word + 2));
  if (result == ':') {
    return "option needs a value: --" + name;
  }
  std::string matches;
  int matchCount = 0;
  // getopt accepts unique abbreviations, so its search is repeated here to find out why it refused
  // the name. An exact name returns at once even if it also begins others, as "mqtt" does. "--co"
  // collects "--count, --config" in table order and is reported as ambiguous.
  for (const struct option *o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (name == o->name) {
      // Only a refused value can make getopt refuse a whole name.
      return "option --" + name + " takes no value";
    }
    // An empty name, from a word like "--=1", would be a prefix of every option; skipped, it ends
    // as unknown.
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      matches += (matchCount++ == 0 ? "--" : ", --") + std::string(o->name);
    }
  }
  // "--js=1" matches only json, so getopt knew the option and it was the value it refused.
  if (matchCount == 1 && equals != nullptr) {
    return "option " + matches + " takes no value";
  }
  if (matchCount > 1) {
    return "ambiguous option: --" + name + " (" + matches + ")";
  }
  return "unknown option: --" + name;
}

// -j and --csv choose the one format; both is a contradiction.
bool choose_format(OutputFormat format, Options &options, Given &given) {
  // Repeating the same format is accepted; only a different one is refused.
  if (given.format && options.format != format) {
    return false;
  }
  given.format = true;
  options.format = format;
  return true;
}

// What the options say together, once all are read; empty if they agree.
std::string contradiction(Options &options, const Given &given) {
  // The checks run in order and the first that fails gives the message, so where several apply the
  // more telling one has to come first.
  if (given.simulatedValue && !options.simulate) {
    return "--temperature and --humidity set the simulated sensor: use them with --simulate";
  }
  if (options.diagnose && options.everyNs != 0) {
    return "--diagnose and --every: choose one";
  }
  if (options.diagnose && (given.retries || options.format == OutputFormat::Csv)) {
    return "--diagnose makes its own attempts and prints text or JSON: no --retries or --csv";
  }
  // Has to precede the --count rule below, which would otherwise answer "--benchmark --count 5"
  // with advice that --benchmark does not allow.
  if (options.benchmark &&
      (options.diagnose || options.everyNs != 0 || options.simulate || given.typeOrPin ||
       !options.sensors.empty() || given.format || given.retries || options.count != 0)) {
    return "--benchmark reads a sensor of its own on plain memory and prints a table: it takes "
           "only --seconds, --load and --save-captures";
  }
  if (given.benchmarkOption && !options.benchmark) {
    return "--seconds and --load go with --benchmark";
  }
  if (options.count != 0 && options.everyNs == 0 && !options.diagnose) {
    return "--count goes with --every or --diagnose";
  }
  const bool mqtt = !options.mqtt.url.empty();
  // Asked before the other MQTT rules, so that a build without MQTT says how to get it rather than
  // asking for further MQTT options.
  if ((mqtt || given.mqttOption) && !mqtt_built_in()) {
    return mqtt_missing_text();
  }
  if (given.mqttOption && !mqtt) {
    return "the --mqtt- options go with --mqtt URL";
  }
  if (options.mqtt.dryRun && options.mqtt.remove) {
    return "--mqtt-dry-run and --mqtt-remove: choose one";
  }
  // --mqtt-remove is exempt: it clears entities and publishes no readings, so it needs no
  // interval.
  if (mqtt && options.everyNs == 0 && !options.mqtt.remove) {
    return "--mqtt goes with --every: it publishes the readings of a logging run";
  }
  // Copied only now because --every may stand before or after the MQTT options.
  options.mqtt.intervalNs = options.everyNs;
  // From here on `sensors` has at least one entry, so the checks below cover both ways of naming a
  // sensor. With neither -t nor -p it is the sensor that SensorSpec starts out as.
  if (options.sensors.empty()) {
    options.sensors.push_back(given.single);
  } else if (given.typeOrPin) {
    return "-t/--type and -p/--pin name one sensor: with --sensor, give every sensor as "
           "--sensor TYPE:PIN";
  }
  // Each sensor is compared with those before it, and the message names the earlier one first:
  // "22:4" then "11:4" collide on GPIO 4.
  for (size_t i = 0; i < options.sensors.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (options.sensors[i].pin == options.sensors[j].pin) {
        return "two sensors on GPIO " + std::to_string(options.sensors[i].pin) + " (" +
               type_name(options.sensors[j].type) + " and " + type_name(options.sensors[i].type) +
               "): a line carries one sensor";
      }
    }
  }
  for (const SensorSpec &sensor : options.sensors) {
    // Only simulated values are known before a reading. They are tried against each sensor's type,
    // since one pair of values has to suit them all.
    if (options.simulate) {
      const std::string why =
          unsendable(sensor.type, options.simulatedTemperature, options.simulatedHumidity);
      if (!why.empty()) {
        return why;
      }
    }
    const unsigned minimum = minimum_interval_seconds(sensor.type);
    // One interval serves all sensors, so the one needing the longest rest sets the limit.
    // Comparing in nanoseconds keeps decimal intervals exact enough, while the message speaks in
    // seconds.
    if (options.everyNs != 0 && options.everyNs < minimum_interval_ns(sensor.type)) {
      return "--every must be at least " + std::to_string(minimum) +
             (minimum == 1 ? " second" : " seconds") + " for " + sensor_name(sensor) +
             ": it needs that rest between readings";
    }
  }
  return "";
}

}  // namespace

ParseResult parse_options(int argc, char *const argv[]) {
  ParseResult result;
  Options &o = result.options;
  Given given;
  optind = 0;  // restart getopt: parse_options may run more than once per process
  opterr = 0;  // errors are reported by the caller
  for (;;) {
    // '+': options end at the first other word, so the word getopt reads is
    // the one at optind when it is called, and an error can name its option.
    const int wordIndex = optind == 0 ? 1 : optind;
    // The ':' after '+' makes getopt return ':' for a missing value and '?' for its other
    // refusals, which refusal() relies on to tell them apart. A short option with a value needs
    // its letter and a ':' here too.
    const int option = getopt_long(argc, argv, "+:t:p:r:jh", LONG_OPTIONS, nullptr);
    if (option == -1) {
      break;
    }
    // Every option in the table requires a value, so optarg is set whenever a row is found.
    if (const ValueOption *valueOption = value_option(option)) {
      if (!valueOption->parse(optarg, o, given)) {
        result.error = std::string(valueOption->rule) + ", not '" + optarg + "'";
        return result;
      }
      continue;
    }
    switch (option) {
      case OPT_JSON:
      case OPT_CSV:
        if (!choose_format(option == OPT_JSON ? OutputFormat::Json : OutputFormat::Csv, o, given)) {
          result.error = "--json and --csv: choose one";
          return result;
        }
        break;
      case OPT_MQTT: {
        // Its own message: a login in the URL is refused as such.
        MqttUrl url;
        // Parsed only to check it: the options keep the text as given, and the reason for a
        // refusal goes straight into result.error.
        if (!parse_mqtt_url(optarg, &url, &result.error)) {
          return result;
        }
        o.mqtt.url = optarg;
        break;
      }
      case OPT_MQTT_OBJECT_ID:
      case OPT_MQTT_DRY_RUN:
      case OPT_MQTT_REMOVE:
        // The conditional below yields the member itself, not a copy, so the assignment sets
        // whichever flag the option names.
        given.mqttOption = true;
        (option == OPT_MQTT_OBJECT_ID ? o.mqtt.objectId
         : option == OPT_MQTT_DRY_RUN ? o.mqtt.dryRun
                                      : o.mqtt.remove) = true;
        break;
      // Refused wherever it stands, even first, so a caller that supports --config has to take it
      // off the arguments before this call.
      case OPT_CONFIG:
        result.error = "--config comes first on the command line";
        return result;
      // Only a flag, as is --help: the words after it are still read and checked.
      case OPT_VERSION:
        o.version = true;
        break;
      case OPT_SIMULATE:
        o.simulate = true;
        break;
      case OPT_DIAGNOSE:
        o.diagnose = true;
        break;
      case OPT_BENCHMARK:
        o.benchmark = true;
        break;
      case OPT_HELP:
        o.help = true;
        break;
      default:  // ':' or '?'
        result.error = refusal(argv[wordIndex], option, optopt);
        return result;
    }
  }
  // Options end at the first other word, so in "22 --json" it is "22" that is named and --json is
  // never read.
  if (optind < argc) {
    result.error = std::string("unexpected argument: ") + argv[optind];
    return result;
  }
  // Also completes the options, with the default sensor and the MQTT interval, so they are ready
  // for use only once it has returned an empty text.
  result.error = contradiction(o, given);
  result.ok = result.error.empty();
  return result;
}

}  // namespace dhtread
