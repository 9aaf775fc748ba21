// The parts of dht-read that decide what it does and says, without a read.

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board_report.h"
#include "logging_schedule.h"
#include "options.h"
#include "pi_dht_read.h"
#include "report.h"

namespace {

// Checks how dht-read reads its command line, times its logging and words its reports, by calling
// those functions directly with made-up input. The option tests go through parse(), which builds
// the argument vector a main function would get and returns what parse_options makes of it: a
// flag, the options and an error text. The board tests fill a pi_mmio_board_info with board_of and
// look at the sentences made from it. The report tests fill a ReadOutcome by hand and compare the
// text and the JSON. The file keeps no variables of its own between tests.
dhtread::ParseResult parse(std::vector<std::string> words) {
  // The program name takes index 0, so an empty list still gives an argument count of 1. It must
  // go in before the pointers are taken: inserting afterwards could move the strings and leave the
  // pointers dangling.
  words.insert(words.begin(), "dht-read");
  std::vector<char *> argv;
  for (std::string &word : words) {
    // The non-const data() gives the writable, terminated characters that a char ** argument
    // needs. They belong to this function's own copy of the words.
    argv.push_back(word.data());
  }
  // The null that ends a real argv. The count passed below comes from the words, so it leaves this
  // entry out.
  argv.push_back(nullptr);
  // The words and the pointers to them are gone once this returns, so callers can use only what
  // the result holds itself.
  return dhtread::parse_options(static_cast<int>(words.size()), argv.data());
}

TEST(DhtReadOptions, DefaultsAndAcceptedValues) {
  dhtread::ParseResult none = parse({});
  // Stops the test here if parsing failed, since the options checked next would then mean nothing.
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.options.type, 22);
  EXPECT_EQ(none.options.pin, 4);
  EXPECT_FALSE(none.options.simulate);

  // "-7.8" begins with a dash but must be taken as the value of --temperature, not as a group of
  // short options. 31 is the highest pin and 0 the lowest retry count accepted. The type stays
  // 2302 in the options rather than becoming 22.
  dhtread::ParseResult all = parse({"--type", "2302", "--pin", "31", "--retries", "0", "--json",
                                    "--simulate", "--temperature", "-7.8", "--humidity", "70.3"});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.options.type, 2302);
  EXPECT_EQ(all.options.pin, 31);
  EXPECT_EQ(all.options.retries, 0);
  EXPECT_TRUE(all.options.json);
  EXPECT_TRUE(all.options.simulate);
  // Compared to within a few units in the last place, because -7.8 and 70.3 have no exact binary
  // form.
  EXPECT_FLOAT_EQ(all.options.simulatedTemperature, -7.8f);
  EXPECT_FLOAT_EQ(all.options.simulatedHumidity, 70.3f);

  // The other end of the pin range, with the remaining type number.
  EXPECT_TRUE(parse({"--type", "11", "--pin", "0"}).ok);
}

TEST(DhtReadOptions, ShortOptionsClusterAndLoggingValues) {
  // In "-jt11" the j takes no value, so the t after it is read as an option and the rest, "11", is
  // its value. "-p" takes the next word, and "-r0" carries its value attached.
  dhtread::ParseResult cluster = parse({"-jt11", "-p", "17", "-r0"});
  ASSERT_TRUE(cluster.ok) << cluster.error;
  EXPECT_TRUE(cluster.options.json);
  EXPECT_EQ(cluster.options.type, 11);
  EXPECT_EQ(cluster.options.pin, 17);
  EXPECT_EQ(cluster.options.retries, 0);

  // 2.5 s is 2,500,000,000 ns, more than a signed 32-bit integer holds. No type is given, so the
  // default 22 applies and its 2 s minimum is met.
  dhtread::ParseResult logging = parse({"--every", "2.5", "--count", "3", "--csv"});
  ASSERT_TRUE(logging.ok) << logging.error;
  EXPECT_EQ(logging.options.everyNs, 2500000000);
  EXPECT_EQ(logging.options.count, 3);
  EXPECT_TRUE(logging.options.csv);
  // The minimum is the chosen type's, wherever --type stands.
  EXPECT_TRUE(parse({"--every", "1", "--type", "11"}).ok);
  // The longest interval accepted; 86401 is refused in the next test.
  EXPECT_TRUE(parse({"--every", "86400"}).ok);
  EXPECT_TRUE(parse({"--version"}).options.version);
}

// Each refused command line, with the words its message must hold: the
// option named as given, the value, or what goes with what.
TEST(DhtReadOptions, RefusesWithAMessageThatNamesTheFault) {
  // The message is a fragment to look for, so a case fixes only the words that matter to it.
  struct Refused {
    std::vector<std::string> words;
    std::string message;
  };
  // A long option may be shortened while it stays unique: "--js" is reported under its full name,
  // while "--t" fits both --type and --temperature. In "-jp" the j is accepted, and p is left with
  // neither attached text nor a next word. "nan" needs its own case because every ordered
  // comparison with it is false, so a check that only looks for values below -40 or above 80 would
  // let it through.
  const Refused refused[] = {
      {{"--type", "21"}, "--type must be 11, 22 or 2302, not '21'"},
      {{"--type", "22x"}, "not '22x'"},
      {{"--type", ""}, "--type must be"},
      {{"--pin", "-1"}, "--pin must be a GPIO number from 0 to 31, not '-1'"},
      {{"--pin", "32"}, "not '32'"},
      {{"--pin", "4.5"}, "not '4.5'"},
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
      {{"extra"}, "unexpected argument: extra"},
      {{"--json", "extra", "--pin", "3"}, "unexpected argument: extra"},
      {{"--temperature", "20"}, "use them with --simulate"},
      {{"--simulate", "--humidity", "101"}, "--humidity must be 0 to 100"},
      {{"--simulate", "--temperature", "nan"}, "--temperature must be -40 to 80"},
      {{"--json", "--csv"}, "--json and --csv"},
      {{"--every", "0"}, "--every must be a number of seconds"},
      {{"--every", "-2"}, "--every must be a number of seconds"},
      {{"--every", "86401"}, "at most 86400"},
      {{"--every", "inf"}, "--every must be"},
      {{"--every", "2s"}, "not '2s'"},
      // Never faster than the sensor's minimum interval.
      {{"--every", "1.9"}, "--every must be at least 2 seconds"},
      {{"--every", "1", "--type", "2302"}, "--every must be at least 2 seconds"},
      {{"--type", "11", "--every", "0.5"}, "--every must be at least 1 second"},
      {{"--count", "3"}, "--count goes with --every"},
      {{"--every", "2", "--count", "0"}, "--count must be 1 to"},
      {{"--every", "2", "--retries", "1"}, "--retries does not go with --every"},
  };
  for (const Refused &r : refused) {
    dhtread::ParseResult result = parse(r.words);
    // The command line joined back together, so that a failure shows which case it was.
    std::string line;
    for (const auto &w : r.words)
      line += w + " ";
    // A failed expectation does not end the loop, so one run reports all the cases that go wrong.
    EXPECT_FALSE(result.ok) << line;
    EXPECT_NE(result.error.find(r.message), std::string::npos) << line << "gives: " << result.error;
  }
}

// Both spellings are searched as one string, so the help must show them side by side in this form.
TEST(DhtReadOptions, HelpListsEveryShortOption) {
  const std::string help = dhtread::usage_text();
  for (const char *option : {"-t, --type", "-p, --pin", "-r, --retries", "-j, --json", "-h, --help",
                             "--version", "--every SECONDS", "--count N", "--csv"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.find("simulated DHT22"), std::string::npos) << "--simulate reads the chosen type";
}

// A reading every `interval` on a grid from 0, never less than the sensor's
// rest after the last one began.
TEST(DhtReadLogging, NextReadingKeepsToTheGridAndTheSensorsRest) {
  // The times are in nanoseconds and need 64 bits: a day is 86,400,000,000,000.
  constexpr int64_t SECOND = 1000000000;
  struct Case {
    const char *name;
    int64_t interval, minimum, lastStart, now, next;
  };
  // Each expected time is the later of two: the first grid time not before now, and the last start
  // plus the minimum. Started at 4.3 s with a 2 s interval and minimum, the grid gives 6 s but the
  // rest ends at 6.3 s, so 6.3 s is expected. Resuming at 17 s on a 5 s grid gives 20 s; 10 and 15
  // are dropped.
  const Case cases[] = {
      {"on time: the next grid time", 5 * SECOND, 2 * SECOND, 0, SECOND / 2, 5 * SECOND},
      {"a read that ends on a grid time waits for it", 5 * SECOND, 2 * SECOND, 0, 5 * SECOND,
       5 * SECOND},
      {"interval at the minimum", 2 * SECOND, 2 * SECOND, 4 * SECOND, 4 * SECOND + SECOND / 2,
       6 * SECOND},
      // Began 300 ms late: at the minimum interval the next waits out the rest.
      {"late start, interval at the minimum", 2 * SECOND, 2 * SECOND, 4 * SECOND + 3 * SECOND / 10,
       5 * SECOND, 6 * SECOND + 3 * SECOND / 10},
      {"late start, interval with room to spare", 5 * SECOND, 2 * SECOND, SECOND, 2 * SECOND,
       5 * SECOND},
      // Stopped for 12 s: the missed grid times are skipped, not made up.
      {"fell behind", 5 * SECOND, 2 * SECOND, 5 * SECOND, 17 * SECOND, 20 * SECOND},
      {"a day", 86400 * SECOND, 2 * SECOND, 0, SECOND, 86400 * SECOND},
  };
  for (const Case &c : cases) {
    // The first argument, 0, is where the grid begins, so grid times here are plain multiples of
    // the interval.
    EXPECT_EQ(dhtread::next_reading_ns(0, c.interval, c.minimum, c.lastStart, c.now), c.next)
        << c.name;
  }
}

// Boards as the library reports them, and what dht-read says about them.
pi_mmio_board_info board_of(int soc, const char *socName, const char *model, int refusal,
                            const char *reason, int block = PI_MMIO_BLOCK_NONE) {
  // Zeroed first, so that fields the parameters do not cover have a known value instead of
  // whatever was on the stack.
  pi_mmio_board_info board = {};
  board.soc = soc;
  board.soc_name = socName;
  // Passing the model through "%s" keeps a percent sign in it from being read as a format. The
  // size given is that of the array in the struct.
  std::snprintf(board.model, sizeof board.model, "%s", model);
  board.refusal = refusal;
  board.reason = reason;
  board.gpio_block = block;
  return board;
}

TEST(DhtReadBoard, NamesTheBoardAndTheLibrarysReasonForARefusal) {
  struct Case {
    pi_mmio_board_info board;
    const char *expected;
  };
  // An empty model or an unknown chip changes how the board is named: "a BCM2837 board" when only
  // the chip is known, "(an unknown system-on-chip)" after a model that has no known chip.
  const Case cases[] = {
      {board_of(PI_MMIO_SOC_BCM2711, "BCM2711", "Raspberry Pi 4 Model B Rev 1.4",
                PI_MMIO_BOARD_UNEXPECTED_BASE, "the base reason"),
       "refusing to map the GPIO registers: found Raspberry Pi 4 Model B Rev 1.4 (BCM2711): "
       "the base reason (soc/ranges gives 0x0)."},
      {board_of(PI_MMIO_SOC_UNKNOWN, "unknown", "", PI_MMIO_BOARD_NO_DEVICE_TREE, "no tree"),
       "refusing to map the GPIO registers: found a machine without a device tree: no tree."},
      {board_of(PI_MMIO_SOC_UNKNOWN, "unknown", "Pine64 RockPro64", PI_MMIO_BOARD_UNKNOWN_SOC,
                "unknown chip"),
       "refusing to map the GPIO registers: found Pine64 RockPro64 (an unknown system-on-chip): "
       "unknown chip."},
      {board_of(PI_MMIO_SOC_BCM2837, "BCM2837", "", PI_MMIO_BOARD_BAD_RANGES, "bad ranges"),
       "refusing to map the GPIO registers: found a BCM2837 board: bad ranges."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dhtread::refusal_message(c.board), c.expected);
  }
}

TEST(DhtReadBoard, SaysWhyTheRegistersCouldNotBeMappedInTheSystemsWords) {
  pi_mmio_board_info pi4 =
      board_of(PI_MMIO_SOC_BCM2711, "BCM2711", "Raspberry Pi 4 Model B Rev 1.4",
               PI_MMIO_BOARD_SUPPORTED, "", PI_MMIO_BLOCK_BCM);
  // Set by hand because board_of has no parameter for it; the first case expects it in
  // hexadecimal.
  pi4.gpio_address = 0xFE200000u;
  struct Case {
    const char *name;
    int memError;
    int gpiomemError;
    const char *device;
    int mapError;
    std::vector<std::string> expected;
  };
  // The advice depends on the error: with EACCES on both devices the text mentions the gpio group,
  // while with ENOENT for /dev/gpiomem it says to run as root. The words for each error are the C
  // library's own.
  const Case cases[] = {
      {"no right to either",
       EACCES,
       EACCES,
       nullptr,
       0,
       {"could not be mapped: Raspberry Pi 4 Model B Rev 1.4 (BCM2711), GPIO block at 0xFE200000",
        "/dev/mem: Permission denied; /dev/gpiomem: Permission denied", "group gpio"}},
      {"no gpiomem",
       EACCES,
       ENOENT,
       nullptr,
       0,
       {"/dev/gpiomem: No such file or directory", "run as root"}},
      {"map refused",
       0,
       0,
       "/dev/mem",
       EPERM,
       {"mapping /dev/mem failed: Operation not permitted"}},
  };
  for (const Case &c : cases) {
    pi_mmio_board_info board = pi4;
    board.mem_error = c.memError;
    board.gpiomem_error = c.gpiomemError;
    board.device = c.device;
    board.map_error = c.mapError;
    const std::string reason = dhtread::no_gpio_reason(board);
    for (const std::string &part : c.expected) {
      EXPECT_NE(reason.find(part), std::string::npos) << c.name << ": " << reason;
    }
  }
  // Done after the loop, because the cases above copy this board and set their own device.
  pi4.device = "/dev/gpiomem";
  EXPECT_EQ(dhtread::board_and_device(pi4),
            "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), /dev/gpiomem");
}

// A Pi 5 goes through /dev/gpiomem0 alone: its error, and what to do.
TEST(DhtReadBoard, OnAPi5SaysWhyTheRp1WindowCouldNotBeMapped) {
  const pi_mmio_board_info pi5 =
      board_of(PI_MMIO_SOC_BCM2712, "BCM2712", "Raspberry Pi 5 Model B Rev 1.0",
               PI_MMIO_BOARD_SUPPORTED, "", PI_MMIO_BLOCK_RP1);
  struct Case {
    const char *name;
    int gpiomemError;
    const char *device;
    int mapError;
    std::vector<std::string> expected;
  };
  // There is no column for a /dev/mem error: it stays 0 in the copies, and the text must not
  // mention that device.
  const Case cases[] = {
      {"no right",
       EACCES,
       nullptr,
       0,
       {"could not be mapped: Raspberry Pi 5 Model B Rev 1.0 (BCM2712), GPIO in the RP1 chip, "
        "/dev/gpiomem0: Permission denied",
        "group gpio"}},
      {"no device", ENOENT, nullptr, 0, {"/dev/gpiomem0: No such file or directory", "only way"}},
      {"map refused",
       0,
       "/dev/gpiomem0",
       EINVAL,
       {"mapping /dev/gpiomem0 failed: Invalid argument"}},
  };
  for (const Case &c : cases) {
    pi_mmio_board_info board = pi5;
    board.gpiomem_error = c.gpiomemError;
    board.device = c.device;
    board.map_error = c.mapError;
    const std::string reason = dhtread::no_gpio_reason(board);
    for (const std::string &part : c.expected) {
      EXPECT_NE(reason.find(part), std::string::npos) << c.name << ": " << reason;
    }
    // Checked for every case, whether the device could not be opened or its mapping was refused.
    EXPECT_EQ(reason.find("/dev/mem"), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(DhtReadBoard, TheHelpListsTheSupportedBoards) {
  const std::string help = dhtread::usage_text();
  for (const char *board : {"Pi 1", "Zero 2 W", "Pi 3", "Pi 4, 400, CM4", "Pi 5, 500, CM5", "gpio",
                            "0 to 27 on a Pi 5"}) {
    EXPECT_NE(help.find(board), std::string::npos) << board;
  }
}

TEST(DhtReadReport, TextAndJson) {
  // Only some fields are set. The JSON below still expects one attempt and status 0, so those are
  // the defaults.
  dhtread::ReadOutcome ok;
  ok.type = 2302;
  ok.pin = 17;
  ok.temperature = -10.1f;
  ok.humidity = 50.0f;
  ok.simulated = true;
  // The type decides the name, 2302 giving AM2302, and the simulated flag puts the note in
  // brackets where a real read names its board. Values are rounded to one decimal: 50 prints as
  // 50.0, and -10.1f, which is not exactly -10.1, still prints as -10.1.
  EXPECT_EQ(dhtread::format_text(ok),
            "simulated AM2302 on GPIO 17 (simulated board, no hardware touched): "
            "temperature -10.1 °C, humidity 50.0 %RH");
  // The whole string is compared, so the order of the keys counts. The type stays a number here,
  // and a successful read has no error key.
  EXPECT_EQ(dhtread::format_json(ok),
            "{\"type\":2302,\"pin\":17,\"simulated\":true,\"attempts\":1,\"status\":0,"
            "\"status_name\":\"ok\",\"temperature\":-10.1,\"humidity\":50.0}");

  // Type and pin keep their defaults, which the full sentence further down shows as DHT22 on GPIO
  // 4. With no reason from the library set, the general message for this status is expected.
  dhtread::ReadOutcome failed;
  failed.status = DHT_READ_NO_GPIO;
  failed.attempts = 1;
  const std::string text = dhtread::format_text(failed);
  EXPECT_NE(text.find("could not be mapped"), std::string::npos) << text;
  EXPECT_NE(text.find("root or group gpio"), std::string::npos) << text;
  EXPECT_NE(dhtread::format_json(failed).find("\"status\":-4,\"status_name\":\"no_gpio\""),
            std::string::npos);

  // A real read names the board and device; the library's reason for a -4
  // replaces the general one, and is escaped in JSON.
  failed.board = "Raspberry Pi 4 Model B (BCM2711), /dev/gpiomem";
  failed.noGpioReason = "a \"quoted\" reason";
  // Quotes stay as they are in plain text. The ending counts the attempts, in the singular for
  // one.
  EXPECT_EQ(dhtread::format_text(failed),
            "DHT22 on GPIO 4 (Raspberry Pi 4 Model B (BCM2711), /dev/gpiomem): a \"quoted\" "
            "reason (after 1 attempt)");
  // Without the C++ escapes, the text searched for is "error":"a \"quoted\" reason", each inner
  // quote having one backslash.
  EXPECT_NE(dhtread::format_json(failed).find("\"error\":\"a \\\"quoted\\\" reason\""),
            std::string::npos)
      << dhtread::format_json(failed);
}

// A refusal's message carries what the device tree named, which is outside
// input: it must stay one valid JSON string whatever the bytes.
TEST(DhtReadReport, JsonWithoutARead) {
  EXPECT_EQ(dhtread::json_string("a \"b\" c\\d\n\x01"), "\"a \\\"b\\\" c\\\\d\\u000a\\u0001\"");
  dhtread::ReadOutcome none;
  none.type = 11;
  none.pin = 17;
  // No attempts are expected although the outcome's default is one, so the function does not take
  // the count from it. The numeric status and the two values are absent, as nothing was read.
  EXPECT_EQ(dhtread::format_json_no_read(none, "unsupported_board", "found \"x\""),
            "{\"type\":11,\"pin\":17,\"simulated\":false,\"attempts\":0,"
            "\"status_name\":\"unsupported_board\",\"error\":\"found \\\"x\\\"\"}");
}

TEST(DhtReadReport, EveryStatusHasItsOwnMessage) {
  const int statuses[] = {DHT_READ_TIMEOUT, DHT_READ_CHECKSUM, DHT_READ_BAD_ARGUMENT,
                          DHT_READ_NO_GPIO};
  // Each of the 4 statuses is compared with the 3 others, 12 comparisons in which every pair comes
  // up twice. The pin is 4 throughout, so a difference can only come from the status.
  for (int a : statuses) {
    for (int b : statuses) {
      if (a != b) {
        EXPECT_NE(dhtread::status_message(a, 4), dhtread::status_message(b, 4));
      }
    }
  }
  // The pin passed in must show up in the timeout message.
  EXPECT_NE(dhtread::status_message(DHT_READ_TIMEOUT, 4).find("GPIO 4"), std::string::npos);
}

}  // namespace
