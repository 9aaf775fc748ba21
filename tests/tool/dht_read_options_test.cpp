// dht-read's command line: what it accepts, into which options, and what it
// refuses with which message.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "help_text.h"
#include "options.h"
#include "pi_dht_read.h"

namespace {

using dhtread::OutputFormat;

// Lays the words out as main would receive them, with the program name first. The words are taken
// by value because the argv pointers aim into this copy and must be writable char pointers. The
// copy dies on return, so nothing in the result may still point into it.
dhtread::ParseResult parse(std::vector<std::string> words) {
  // The name goes in before any pointer is taken, since inserting moves the strings and would
  // leave earlier pointers stale.
  words.insert(words.begin(), "dht-read");
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  // By the C convention argv[argc] is null. The count passed below comes from words, so this entry
  // stays out of it: for "-p 17" argc is 3 while argv holds 4 pointers.
  argv.push_back(nullptr);
  return dhtread::parse_options(static_cast<int>(words.size()), argv.data());
}

// Rebuilds the command line for failure messages. Each word is followed by a space, which is why
// callers append "gives: " directly; an empty word shows up as two spaces in a row.
std::string joined(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &word : words) {
    line += word + " ";
  }
  return line;
}

// The sensors as "TYPE:PIN ...", to compare in one line.
std::string sensors_of(const dhtread::Options &options) {
  std::string text;
  for (const dhtread::SensorSpec &sensor : options.sensors) {
    // The separator is put in front of a sensor when text already holds one, so two sensors give
    // "22:4 11:17" with no space at the end. The order given is kept and so is compared too. The
    // type stays a number, which keeps 2302 distinct from 22.
    text +=
        (text.empty() ? "" : " ") + std::to_string(sensor.type) + ":" + std::to_string(sensor.pin);
  }
  return text;
}

TEST(DhtReadOptions, Defaults) {
  const dhtread::ParseResult none = parse({});
  // Stops here on failure, because the options of a refused line say nothing about the defaults.
  ASSERT_TRUE(none.ok) << none.error;
  // With no sensor option there is still one sensor to read, a DHT22 on GPIO 4. Rows below that
  // give just --type or just --pin rely on the same defaults for the other half.
  EXPECT_EQ(sensors_of(none.options), "22:4");
  EXPECT_EQ(none.options.retries, 2);
  EXPECT_EQ(none.options.format, OutputFormat::Text);
  // Zero stands for no --every: the value 0 is refused on the command line, so it cannot come from
  // a given interval.
  EXPECT_EQ(none.options.everyNs, 0);
  EXPECT_FALSE(none.options.simulate);
}

// Each accepted command line and what it must have set.
TEST(DhtReadOptions, AcceptsAndSetsTheOptions) {
  struct Accepted {
    std::vector<std::string> words;
    // Checks the fields its row is about; the other fields of the options go unchecked there.
    std::function<bool(const dhtread::Options &)> holds;
  };
  using O = const dhtread::Options &;
  // Intervals are compared in whole nanoseconds, so "2.5" must give exactly 2500000000, which does
  // not fit in 32 bits. The rows at limits, such as pins 0 and 31 or an interval of 86400 seconds,
  // pair with refusals just beyond them in the next table; change both together.
  const Accepted accepted[] = {
      {{"--type", "2302", "--pin", "31"}, [](O o) { return sensors_of(o) == "2302:31"; }},
      {{"--type", "11", "--pin", "0"}, [](O o) { return sensors_of(o) == "11:0"; }},
      {{"-p", "17"}, [](O o) { return sensors_of(o) == "22:17"; }},
      {{"--sensor", "22:4", "--sensor", "11:17"},
       [](O o) { return sensors_of(o) == "22:4 11:17"; }},
      {{"--sensor=2302:27"}, [](O o) { return sensors_of(o) == "2302:27"; }},
      {{"--retries", "0"}, [](O o) { return o.retries == 0; }},
      {{"--json"}, [](O o) { return o.format == OutputFormat::Json; }},
      {{"-j", "--json"}, [](O o) { return o.format == OutputFormat::Json; }},
      {{"--csv"}, [](O o) { return o.format == OutputFormat::Csv; }},
      {{"--simulate", "--temperature", "-7.8", "--humidity", "70.3"},
       [](O o) {
         // The comparison is exact, so "-7.8" must become the same float as the literal -7.8f. The
         // leading minus must also be taken as part of a value, not as the start of another
         // option.
         return o.simulate && o.simulatedTemperature == -7.8f && o.simulatedHumidity == 70.3f;
       }},
      {{"-jt11", "-p", "17", "-r0"},
       [](O o) {
         // In "-jt11" the j takes no value, so the cluster goes on to t, which takes the remaining
         // "11" as its value. "-r0" carries its value in the same way.
         return o.format == OutputFormat::Json && sensors_of(o) == "11:17" && o.retries == 0;
       }},
      {{"--every", "2.5", "--count", "3"},
       [](O o) { return o.everyNs == 2500000000 && o.count == 3; }},
      // The minimum is the chosen type's, wherever --type stands.
      {{"--every", "1", "--type", "11"}, [](O o) { return o.everyNs == 1000000000; }},
      {{"--every", "86400"}, [](O o) { return o.everyNs == 86400000000000; }},
      // A logging run retries within its interval, as far as --retries allows.
      {{"--every", "60", "--retries", "1"}, [](O o) { return o.retries == 1; }},
      {{"--every", "2", "--sensor", "11:17", "--sensor", "22:4"},
       [](O o) { return o.everyNs == 2000000000 && sensors_of(o) == "11:17 22:4"; }},
      // The edges of what each simulated type sends.
      {{"--simulate", "--type", "11", "--temperature", "60", "--humidity", "0"},
       [](O o) { return o.simulatedTemperature == 60.0f && o.simulatedHumidity == 0.0f; }},
      {{"--simulate", "--temperature", "0", "--humidity", "0.1"},
       [](O o) { return o.simulatedTemperature == 0.0f; }},
      {{"--simulate", "--temperature", "-40.0", "--humidity", "100"},
       [](O o) { return o.simulatedTemperature == -40.0f && o.simulatedHumidity == 100.0f; }},
      {{"--simulate", "--sensor", "22:4", "--sensor", "11:17", "--temperature", "24"},
       [](O o) { return o.simulatedTemperature == 24.0f && !o.simulatedHumidity.has_value(); }},
      {{"--diagnose"}, [](O o) { return o.diagnose && o.count == 0 && o.everyNs == 0; }},
      {{"--diagnose", "--count", "5", "--json", "--sensor", "11:17", "--save-captures", "caps"},
       [](O o) {
         // --count is accepted here without --every, while on its own it is refused. In the row
         // before, a count of 0 means none was given, since --count 0 is refused.
         return o.diagnose && o.count == 5 && o.format == OutputFormat::Json &&
                sensors_of(o) == "11:17" && o.saveCapturesDir == "caps";
       }},
      {{"--every", "60", "--save-captures", "/var/tmp/c"},
       [](O o) { return o.everyNs != 0 && o.saveCapturesDir == "/var/tmp/c"; }},
      {{"--benchmark"},
       [](O o) { return o.benchmark && o.benchmarkSeconds == 20.0 && o.benchmarkLoads.empty(); }},
      {{"--benchmark", "--seconds", "3600", "--load", "idle", "--load", "all"},
       [](O o) {
         // Repeated --load options add up in the order given, and "all" is kept as that word
         // instead of being replaced by the names it covers.
         return o.benchmarkSeconds == 3600.0 &&
                o.benchmarkLoads == std::vector<std::string>{"idle", "all"};
       }},
      {{"--version"}, [](O o) { return o.version; }},
      {{"--help"}, [](O o) { return o.help; }},
  };
  for (const Accepted &a : accepted) {
    const dhtread::ParseResult result = parse(a.words);
    // A refused row ends the whole test, so later rows do not run; a wrong option value, checked
    // below, lets the loop go on.
    ASSERT_TRUE(result.ok) << joined(a.words) << "gives: " << result.error;
    EXPECT_TRUE(a.holds(result.options)) << joined(a.words);
  }
}

// Each refused command line, with the words its message must hold: the
// option named as given, the value, or what goes with what.
TEST(DhtReadOptions, RefusesWithAMessageThatNamesTheFault) {
  struct Refused {
    std::vector<std::string> words;
    // A part of the expected error, not necessarily the whole text. It must not be empty, because
    // an empty string is found in any error.
    std::string message;
  };
  // Some rows depend on checks made after the whole line is read. "--temperature 70 --type 11
  // --simulate" is within -40 to 80, yet it is refused because the type that follows is a DHT11,
  // which ends at 60. With several sensors the strictest one decides: 1 second suits the DHT11 on
  // GPIO 17 but not the DHT22 on GPIO 4. Shortened long options are reported by their full name,
  // so "--js=yes" is answered with --json, while "--t" fits two names and is refused with both
  // listed.
  const Refused refused[] = {
      {{"--type", "21"}, "--type must be 11, 22 or 2302, not '21'"},
      {{"--type", "22x"}, "not '22x'"},
      {{"--type", ""}, "--type must be"},
      {{"--pin", "-1"}, "--pin must be a GPIO number from 0 to 31, not '-1'"},
      {{"--pin", "32"}, "not '32'"},
      {{"--pin", "4.5"}, "not '4.5'"},
      {{"--sensor", "22"},
       "--sensor must be TYPE:PIN, the type 11, 22 or 2302, the pin 0 to 31, "
       "not '22'"},
      {{"--sensor", "21:4"}, "not '21:4'"},
      {{"--sensor", "22:32"}, "not '22:32'"},
      {{"--sensor", ":4"}, "not ':4'"},
      {{"--sensor", "22:"}, "not '22:'"},
      {{"--sensor", "22:4:5"}, "not '22:4:5'"},
      {{"--sensor", "22:4", "--sensor", "11:4"}, "two sensors on GPIO 4 (DHT22 and DHT11)"},
      {{"--sensor", "22:4", "--sensor", "22:4"}, "two sensors on GPIO 4"},
      {{"--sensor", "22:4", "--pin", "17"},
       "with --sensor, give every sensor as --sensor TYPE:PIN"},
      {{"-t", "11", "--sensor", "22:4"}, "-t/--type and -p/--pin name one sensor"},
      {{"--retries", "-1"}, "--retries must be 0 to 100"},
      {{"--retries", "101"}, "--retries must be 0 to 100"},
      {{"--pin"}, "option needs a value: --pin"},
      {{"-p"}, "option needs a value: -p"},
      {{"-jp"}, "option needs a value: -p"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--bogus=1"}, "unknown option: --bogus"},
      {{"-x"}, "unknown option: -x"},
      // In a cluster the unknown letter is named, not the cluster, wherever it is.
      {{"-jx"}, "unknown option: -x"},
      {{"--json", "-xj"}, "unknown option: -x"},
      {{"--json=yes"}, "option --json takes no value"},
      {{"--js=yes"}, "option --json takes no value"},
      {{"--t", "11"}, "ambiguous option: --t (--type, --temperature)"},
      {{"--s", "22:4"}, "ambiguous option: --s (--sensor, --save-captures, --seconds, --simulate)"},
      {{"extra"}, "unexpected argument: extra"},
      {{"--json", "extra", "--pin", "3"}, "unexpected argument: extra"},
      {{"--temperature", "20"}, "use them with --simulate"},
      {{"--simulate", "--humidity", "101"}, "--humidity must be 0 to 100"},
      {{"--simulate", "--temperature", "nan"}, "--temperature must be -40 to 80"},
      // A simulated sensor sends only what its type can send.
      {{"--simulate", "--type", "11", "--temperature", "-10"},
       "--temperature -10: a simulated DHT11 sends whole numbers from 0 to 60 °C"},
      {{"--simulate", "--type", "11", "--temperature", "59.9"},
       "--temperature 59.9: a simulated DHT11"},
      {{"--temperature", "70", "--type", "11", "--simulate"},
       "--temperature 70: a simulated DHT11"},
      {{"--simulate", "-t", "11", "--humidity", "48.5"},
       "--humidity 48.5: a simulated DHT11 sends whole numbers from 0 to 100 %RH"},
      {{"--simulate", "--temperature", "21.55"},
       "--temperature 21.55: a simulated DHT22 sends tenths from -40.0 to 80.0 °C"},
      {{"--simulate", "-t", "2302", "--humidity", "50.25"},
       "--humidity 50.25: a simulated AM2302 sends tenths from 0.0 to 100.0 %RH"},
      {{"--simulate", "--sensor", "22:4", "--sensor", "11:17", "--temperature", "21.5"},
       "--temperature 21.5: a simulated DHT11"},
      {{"--simulate", "-t", "11", "--temperature", "0", "--humidity", "0"},
       "no sensor sends 0 %RH at 0 °C"},
      {{"--json", "--csv"}, "--json and --csv: choose one"},
      {{"--csv", "-j"}, "--json and --csv: choose one"},
      {{"--every", "0"}, "--every must be a number of seconds"},
      {{"--every", "-2"}, "--every must be a number of seconds"},
      {{"--every", "86401"}, "at most 86400"},
      {{"--every", "inf"}, "--every must be"},
      {{"--every", "2s"}, "not '2s'"},
      // Never faster than the sensor's minimum interval, each sensor's.
      {{"--every", "1.9"}, "--every must be at least 2 seconds for the DHT22 on GPIO 4"},
      {{"--every", "1", "--type", "2302"}, "--every must be at least 2 seconds"},
      {{"--type", "11", "--every", "0.5"}, "--every must be at least 1 second for the DHT11"},
      {{"--every", "1", "--sensor", "11:17", "--sensor", "22:4"},
       "--every must be at least 2 seconds for the DHT22 on GPIO 4"},
      {{"--count", "3"}, "--count goes with --every"},
      {{"--diagnose", "--every", "2"}, "--diagnose and --every: choose one"},
      {{"--diagnose", "-r", "1"}, "--diagnose makes its own attempts"},
      {{"--diagnose", "--csv"}, "--diagnose makes its own attempts"},
      {{"--save-captures", ""}, "--save-captures must name a directory"},
      {{"--benchmark", "--json"}, "--benchmark reads a sensor of its own"},
      {{"--benchmark", "-p", "17"}, "--benchmark reads a sensor of its own"},
      {{"--benchmark", "--simulate"}, "--benchmark reads a sensor of its own"},
      {{"--benchmark", "--diagnose"}, "--benchmark reads a sensor of its own"},
      {{"--benchmark", "--seconds", "0"}, "--seconds must be 1 to 3600"},
      {{"--benchmark", "--load", "disk"}, "--load must be idle, cpu, memory, io, network or all"},
      {{"--seconds", "5"}, "--seconds and --load go with --benchmark"},
      {{"--every", "2", "--count", "0"}, "--count must be 1 to"},
  };
  for (const Refused &r : refused) {
    const dhtread::ParseResult result = parse(r.words);
    // Both checks let the loop continue, so one run reports each row that fails.
    EXPECT_FALSE(result.ok) << joined(r.words);
    EXPECT_NE(result.error.find(r.message), std::string::npos)
        << joined(r.words) << "gives: " << result.error;
  }
}

TEST(DhtReadOptions, HelpListsEveryOption) {
  const std::string help = dhtread::usage_text();
  // These strings are matched as printed, with the comma and the value name, so a change of
  // wording in the help must be made here too. The list is kept by hand: a new option is covered
  // once it is added.
  for (const char *option :
       {"-t, --type", "-p, --pin", "--sensor TYPE:PIN", "-r, --retries", "-j, --json", "-h, --help",
        "--version", "--every SECONDS", "--count N", "--csv", "--simulate", "--temperature C",
        "--humidity RH", "--diagnose", "--save-captures DIR", "--benchmark", "--seconds S",
        "--load NAME"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.find("simulated DHT22"), std::string::npos) << "--simulate reads the chosen type";
}

TEST(DhtReadOptions, HelpListsTheExitStatuses) {
  const std::string help = dhtread::usage_text();
  // The newlines on both sides make the heading a line of its own, so the same words inside a
  // sentence do not match.
  const size_t section = help.find("\nExit status:\n");
  ASSERT_NE(section, std::string::npos);
  // The numbers come from the program's own constants, so renumbering a status fails here until
  // the help text follows.
  for (const int status : {dhtread::EXIT_READ_OK, dhtread::EXIT_READ_FAILED, dhtread::EXIT_USAGE,
                           dhtread::EXIT_UNSUPPORTED_BOARD, dhtread::EXIT_OUTPUT_LOST,
                           dhtread::EXIT_SIMULATION_FAILED}) {
    // The newline, two spaces before and two after pin the number to the start of an entry, so 1
    // is not found inside 10. The search starts at the heading, which keeps earlier text from
    // matching.
    EXPECT_NE(help.find("\n  " + std::to_string(status) + "  ", section), std::string::npos)
        << status;
  }
}

// help2man makes the synopsis of the first line, "Usage: dht-read ...", and
// of the lines right after it that begin "  or:"; each must be a whole
// command, and every form must be there.
TEST(DhtReadOptions, HelpGivesEachFormAsAUsageLine) {
  const std::string help = dhtread::usage_text();
  // Takes the text up to the first blank line and keeps one newline, so that the last usage line
  // is terminated and the loop below sees it. Without a blank line, npos + 1 wraps to 0 and usage
  // is empty; no forms are collected and the checks at the end fail.
  const std::string usage = help.substr(0, help.find("\n\n") + 1);
  std::vector<std::string> forms;
  for (size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = usage.substr(start, end - start);
    // Both leads are 16 characters long, so the commands line up under each other in the help.
    const char *lead = forms.empty() ? "Usage: dht-read " : "  or:  dht-read ";
    // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
    // test. It has to stop the test on failure: the substr below would throw on a line shorter
    // than the lead.
    ASSERT_EQ(line.rfind(lead, 0), 0u) << line;
    forms.push_back(line.substr(std::char_traits<char>::length(lead)));
  }
  // Both texts must occur in the same form, not spread over two. A null b asks for a alone and is
  // tested first, since find must not be given a null pointer.
  const auto has = [&forms](const char *a, const char *b) {
    for (const std::string &form : forms) {
      if (form.find(a) != std::string::npos &&
          (b == nullptr || form.find(b) != std::string::npos)) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has("-p N", nullptr));
  EXPECT_TRUE(has("--sensor TYPE:PIN", nullptr));
  EXPECT_TRUE(has("-p N", "--every SECONDS"));
  EXPECT_TRUE(has("--sensor TYPE:PIN", "--every SECONDS"));
  // --help and --version are expected to share one usage line.
  EXPECT_TRUE(has("--help", "--version"));
}

}  // namespace
