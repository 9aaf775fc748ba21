/*
 * Builds the two texts that dht-read prints about itself, the help and the version line. The help
 * is joined from a fixed head, the list that supported_boards() returns and a fixed tail of
 * options and exit statuses. The pin ranges and the simulated sensors' values stand in that text
 * as plain words, so static_asserts compare the same numbers with the constants they come from and
 * stop the build when a constant moves. Nothing here prints: main.cpp writes either text and ends
 * with status 0 before it sets up a board, so both work on any machine.
 */
#include "help_text.h"

#include "board_report.h"
#include "pi_dht_read.h"
#include "pi_mmio_rp1.h"
#include "simulated_values.h"

namespace dhtread {

// The help states the pin ranges in words.
static_assert(DHT_PIN_MAX == 31, "the help's --pin range follows DHT_PIN_MAX");
// PI_RP1_LINE_COUNT is a count and lines are numbered from 0, hence the subtraction: 28 lines end
// at GPIO 27. DHT_PIN_MAX above is itself the highest number and is compared as it is. These
// checks see only the number written in them, not the help's wording, so when one fails, change
// the "0 to 31" or "0 to 27" under --pin together with it.
static_assert(PI_RP1_LINE_COUNT - 1 == 27,
              "the help's --pin range on a Pi 5 follows the RP1's bank 0");

// And the simulated sensors' values: --temperature's and --humidity's ranges,
// steps and defaults.
constexpr bool help_states(const SimulatedQuantity &quantity, float lowest, float highest,
                           int decimals, float fallback) {
  // Exact comparison of floating-point values is sound here because each value passed below (-40,
  // 0, 21.5, 22, 48, 60, 80, 100) has an exact binary form. A default such as 21.6 has none, and
  // would match only if both sides were rounded to the same type. The decimals are the step in the
  // help's words: 1 for tenths, 0 for whole numbers.
  return quantity.lowest == lowest && quantity.highest == highest &&
         quantity.decimals == decimals && quantity.fallback == fallback;
}
// The two sensors differ in range, step and default, so --temperature spells out both: -40.0 to
// 80.0 in tenths with 21.5 for a DHT22 or AM2302, 0 to 60 in whole degrees with 22 for a DHT11,
// whose step has no 21.5.
static_assert(help_states(DHT22_TEMPERATURE, -40.0f, 80.0f, 1, 21.5f) &&
                  help_states(DHT11_TEMPERATURE, 0.0f, 60.0f, 0, 22.0f),
              "the help's --temperature follows simulated_values.h");
// Here only the step differs, 1 decimal against 0, which is why --humidity gives a single range
// and a single default for both sensors. If either sensor's range or default changes, that
// sentence has to be split as the one for --temperature is.
static_assert(help_states(DHT22_HUMIDITY, 0.0f, 100.0f, 1, 48.0f) &&
                  help_states(DHT11_HUMIDITY, 0.0f, 100.0f, 0, 48.0f),
              "the help's --humidity follows simulated_values.h");

// The first piece is made a std::string because two character pointers cannot be added. The
// newline is part of the text, so the caller prints it unchanged.
std::string version_text() { return std::string("dht-read (pi_dht) ") + DHT_READ_VERSION + "\n"; }

namespace {

// The help, above and below the board list, which is the library's. The exit
// statuses are those of exit_status.h (a test checks their numbers). One
// usage line per form, each a whole command: help2man makes the manual
// page's synopsis of the "Usage:" line and the "  or:" lines after it.
const char *usage_head() {
  // The compiler joins these adjacent literals into one, so the breaks between them mean nothing
  // in the output: only a \n ends a line, and a form that runs over several literals needs the
  // space at the end of each piece to keep its words apart. The text stops after "Boards: "
  // without a newline, so that the board list continues that line.
  return "Usage: dht-read [-t 11|22|2302] [-p N] [-r N] [-j | --csv] [--simulate [--temperature C] "
         "[--humidity RH]]\n"
         "  or:  dht-read --sensor TYPE:PIN [--sensor TYPE:PIN]... [-r N] [-j | --csv] "
         "[--simulate [--temperature C] [--humidity RH]]\n"
         "  or:  dht-read [-t 11|22|2302] [-p N] --every SECONDS [--count N] [-j | --csv] "
         "[--simulate [--temperature C] [--humidity RH]]\n"
         "  or:  dht-read --sensor TYPE:PIN [--sensor TYPE:PIN]... --every SECONDS [--count N] "
         "[-j | --csv] [--simulate [--temperature C] [--humidity RH]]\n"
         "  or:  dht-read [-t T] [-p N | --sensor TYPE:PIN...] --every SECONDS --mqtt URL "
         "[--mqtt-OPTION...] [--count N] [-j | --csv] [--simulate ...]\n"
         "  or:  dht-read [-t T] [-p N | --sensor TYPE:PIN...] --mqtt URL --mqtt-remove "
         "[--mqtt-OPTION...]\n"
         "  or:  dht-read [-t T] [-p N | --sensor TYPE:PIN...] --diagnose [--count N] [-j] "
         "[--save-captures DIR] [--simulate ...]\n"
         "  or:  dht-read --benchmark [--seconds S] [--load NAME]... [--save-captures DIR]\n"
         "  or:  dht-read --config FILE [OPTION]...\n"
         "  or:  dht-read -h | --help | --version\n"
         "\n"
         "Reads DHT11, DHT22 or AM2302 sensors on GPIO pins of a Raspberry Pi and prints\n"
         "temperature and humidity: once, or again and again with --every. Needs root, or a\n"
         "user in group gpio (/dev/gpiomem; on a Pi 5, /dev/gpiomem0).\n"
         "Boards: ";
}

// Beyond the pin ranges and the simulated values, no static_assert covers the numbers in this
// text, such as 0 to 100 retries, the 86400 second limit or the queue of 1 to 1000000. The build
// will not notice when one of those limits changes elsewhere, so the wording has to be changed
// with it.
const char *usage_options() {
  // The first newline ends the "Boards: " line that usage_head() left open, the second makes the
  // blank line before the options. Descriptions start after 23 characters; an option too long for
  // that column is followed by two spaces, as --sensor TYPE:PIN is, or by its description on the
  // next line. help2man needs such a gap or line break to tell an option from its description.
  return "\n"
         "\n"
         "  -t, --type T         sensor type: 11, 22 or 2302 (default 22)\n"
         "  -p, --pin N          GPIO number, Broadcom numbering, 0 to 31 (default 4);\n"
         "                       0 to 27 on a Pi 5\n"
         "      --sensor TYPE:PIN  a sensor of TYPE on GPIO PIN, e.g. 22:4; once for each\n"
         "                       sensor, read one after the other (instead of -t and -p);\n"
         "                       one sensor to a pin\n"
         "  -r, --retries N      further attempts after a failed read, 0 to 100 (default 2;\n"
         "                       with --every, as many as the interval has room for)\n"
         "  -j, --json           print JSON, one object per reading, instead of text\n"
         "      --csv            print CSV, a header line and one line per reading\n"
         "      --every SECONDS  read again and again, a reading every SECONDS (at least\n"
         "                       1 for a DHT11, 2 for a DHT22 or AM2302; at most 86400),\n"
         "                       one line each, until SIGINT or SIGTERM; then a summary\n"
         "                       on standard error\n"
         "      --count N        with --every: stop after N readings of each sensor\n"
         "      --mqtt URL       with --every: publish each reading to an MQTT broker,\n"
         "                       mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS), with\n"
         "                       Home Assistant discovery; a broker that is away is\n"
         "                       retried, the readings held meanwhile\n"
         "      --mqtt-ca FILE   with mqtts://: the CA certificate(s) that the broker's\n"
         "                       certificate must be signed by (default: the system's)\n"
         "      --mqtt-cert FILE, --mqtt-key FILE\n"
         "                       with mqtts://: this client's certificate and private key\n"
         "      --mqtt-credentials FILE\n"
         "                       log in with the lines username=NAME and password=SECRET\n"
         "                       of FILE, which only its owner may read (under systemd,\n"
         "                       by default the credential mqtt-credentials)\n"
         "      --mqtt-prefix PREFIX\n"
         "                       the topics' prefix (default pi_dht/MACHINE/INSTANCE,\n"
         "                       MACHINE from /etc/machine-id, hashed): readings go to\n"
         "                       PREFIX/gpioN/state, the run's state to\n"
         "                       PREFIX/availability (online, offline)\n"
         "      --mqtt-instance NAME\n"
         "                       this run's name in its topics and ids (default: the\n"
         "                       --config file's name without .conf, else default)\n"
         "      --mqtt-discovery-prefix PREFIX\n"
         "                       Home Assistant's discovery prefix (default homeassistant)\n"
         "      --mqtt-client-id ID  the client id at the broker (default: from the\n"
         "                       machine and the instance)\n"
         "      --mqtt-object-id also send object_id, for Home Assistant before 2025.10\n"
         "      --mqtt-dry-run   print the messages a run would publish, one a line\n"
         "                       (TOPIC PAYLOAD), after one reading of each sensor; no broker\n"
         "      --mqtt-remove    remove this instance's entities from Home Assistant and\n"
         "                       its retained messages from the broker, then end\n"
         "      --mqtt-queue N   readings held while the broker is away, 1 to 1000000\n"
         "                       (default 1000); the oldest are dropped first\n"
         "      --diagnose       why reads fail: --count N attempts (default 20) at the\n"
         "                       sensor's minimum interval, each with its cause (no answer,\n"
         "                       a stall of the reading thread and its length, noise, no\n"
         "                       real-time priority), then a summary with the sensor's\n"
         "                       timing, the board and the priority\n"
         "      --save-captures DIR  keep every failed attempt's capture (counts, edge\n"
         "                       times, clock) as a file in DIR, for the test suite\n"
         "      --benchmark      the read on this machine under load, without a sensor or\n"
         "                       a GPIO pin: a thread plays a DHT22 into plain memory;\n"
         "                       per load (idle, and stress-ng's cpu, memory, io, network,\n"
         "                       all) the share read right, refused, timed out, wrong, the\n"
         "                       stalls seen and cyclictest's latencies (needs 2+ cores)\n"
         "      --seconds S      with --benchmark: S seconds of reads a load (default 20)\n"
         "      --load NAME      with --benchmark: only this load (idle, cpu, memory, io,\n"
         "                       network, all); once for each\n"
         "      --config FILE    first on the command line: options from FILE, one\n"
         "                       NAME = VALUE a line (e.g. every = 60), then the rest\n"
         "      --simulate       read simulated sensors of the chosen types on a simulated\n"
         "                       board instead of the hardware (works on any machine,\n"
         "                       touches no device)\n"
         "      --temperature C  simulated temperature: a DHT22 or AM2302 -40.0 to 80.0 in\n"
         "                       tenths (default 21.5), a DHT11 whole degrees 0 to 60\n"
         "                       (default 22)\n"
         "      --humidity RH    simulated humidity, 0 to 100: in tenths, a DHT11 whole\n"
         "                       numbers (default 48)\n"
         "  -h, --help           this text\n"
         "      --version        the version of dht-read\n"
         "\n"
         "A signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT) waits for a\n"
         "read in progress to let the line go.\n"
         "\n"
         "Exit status:\n"
         "  0  read: every sensor read; with --every, at least one reading succeeded\n"
         "  1  read failed: a sensor could not be read; with --every, no reading succeeded\n"
         "  2  bad command line (or a --config file refused)\n"
         "  3  not a supported board: nothing was mapped\n"
         "  4  the output could not be written (a write error on standard output)\n"
         "  5  the simulated board could not be set up: nothing was read\n"
         "  6  the MQTT broker refused the run (its login; its certificate failed the check)\n"
         "  7  an MQTT file (--mqtt-credentials, --mqtt-ca, --mqtt-cert, --mqtt-key) refused\n";
}

}  // namespace

// The pointer belongs to this function: the caller must not free it, and each call returns the
// same one.
const char *usage_text() {
  // Built on the first call and kept until the program exits. Without static the string would be
  // destroyed on return and c_str() would point to freed memory. The order of the three parts
  // matters, as the head ends in the middle of a line and the tail begins by closing it.
  static const std::string TEXT = std::string(usage_head()) + supported_boards() + usage_options();
  return TEXT.c_str();
}

}  // namespace dhtread
