// The parts of dht-read that decide what it does and says, without a read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board_check.h"
#include "options.h"
#include "pi_dht_read.h"
#include "report.h"

namespace {

dhtread::ParseResult parse(std::vector<std::string> words) {
  words.insert(words.begin(), "dht-read");
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return dhtread::parse_options(static_cast<int>(words.size()), argv.data());
}

TEST(DhtReadOptions, DefaultsAndAcceptedValues) {
  dhtread::ParseResult none = parse({});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.options.type, 22);
  EXPECT_EQ(none.options.pin, 4);
  EXPECT_FALSE(none.options.simulate);

  dhtread::ParseResult all = parse({"--type", "2302", "--pin", "31", "--retries", "0", "--json",
                                    "--simulate", "--temperature", "-7.8", "--humidity", "70.3"});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.options.type, 2302);
  EXPECT_EQ(all.options.pin, 31);
  EXPECT_EQ(all.options.retries, 0);
  EXPECT_TRUE(all.options.json);
  EXPECT_TRUE(all.options.simulate);
  EXPECT_FLOAT_EQ(all.options.simulatedTemperature, -7.8f);
  EXPECT_FLOAT_EQ(all.options.simulatedHumidity, 70.3f);

  EXPECT_TRUE(parse({"--type", "11", "--pin", "0"}).ok);
}

TEST(DhtReadOptions, RefusesWhatTheLibraryWouldRefuseOrMisread) {
  const std::vector<std::vector<std::string>> refused = {
      {"--type", "21"},        {"--type", "22x"},   {"--type", ""},
      {"--pin", "-1"},         {"--pin", "32"},     {"--pin", "4.5"},
      {"--retries", "-1"},     {"--retries", "101"}, {"--pin"},
      {"--bogus"},             {"extra"},
      {"--temperature", "20"},  // a simulated value without --simulate
      {"--simulate", "--humidity", "101"},
      {"--simulate", "--temperature", "nan"},
  };
  for (const auto &words : refused) {
    dhtread::ParseResult result = parse(words);
    std::string line;
    for (const auto &w : words) line += w + " ";
    EXPECT_FALSE(result.ok) << line;
    EXPECT_FALSE(result.error.empty()) << line;
  }
}

class DeviceTree : public ::testing::Test {
 protected:
  std::string write(const std::string &bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // Per process: test runs of other builds may share the folder.
  std::string path_ = ::testing::TempDir() + "dht_read_compatible." + std::to_string(getpid());
};

TEST_F(DeviceTree, OnlyBcm2835ClassBoardsMayBeMapped) {
  using namespace std::string_literals;
  struct Case {
    std::string property;
    bool bcm2835;
  };
  const Case cases[] = {
      {"raspberrypi,model-zero-w\0brcm,bcm2835\0"s, true},
      {"raspberrypi,model-b-plus\0brcm,bcm2835\0"s, true},
      {"brcm,bcm2708\0"s, true},
      {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, false},  // GPIO block elsewhere
      {"raspberrypi,4-model-b\0brcm,bcm2711\0"s, false},
      {"brcm,bcm2835x\0"s, false},
      {""s, false},
  };
  for (const Case &c : cases) {
    dhtread::BoardCheck check = dhtread::check_board(write(c.property).c_str());
    EXPECT_EQ(check.bcm2835, c.bcm2835) << check.description;
  }
  EXPECT_NE(dhtread::check_board(write("raspberrypi,4-model-b\0brcm,bcm2711\0"s).c_str())
                .description.find("brcm,bcm2711"),
            std::string::npos);
}

TEST_F(DeviceTree, NoDeviceTreeIsNoBoard) {
  dhtread::BoardCheck check = dhtread::check_board("/nonexistent/compatible");
  EXPECT_FALSE(check.bcm2835);
  EXPECT_FALSE(check.description.empty());
}

TEST(DhtReadReport, TextAndJson) {
  dhtread::ReadOutcome ok;
  ok.type = 2302;
  ok.pin = 17;
  ok.temperature = -10.1f;
  ok.humidity = 50.0f;
  ok.simulated = true;
  EXPECT_EQ(dhtread::format_text(ok),
            "simulated AM2302 on GPIO 17 (simulated board, no hardware touched): "
            "temperature -10.1 °C, humidity 50.0 %RH");
  EXPECT_EQ(dhtread::format_json(ok),
            "{\"type\":2302,\"pin\":17,\"simulated\":true,\"attempts\":1,\"status\":0,"
            "\"status_name\":\"ok\",\"temperature\":-10.1,\"humidity\":50.0}");

  dhtread::ReadOutcome failed;
  failed.status = DHT_READ_NO_GPIO;
  failed.attempts = 1;
  const std::string text = dhtread::format_text(failed);
  EXPECT_NE(text.find("could not be mapped"), std::string::npos) << text;
  EXPECT_NE(text.find("root or access to /dev/mem"), std::string::npos) << text;
  EXPECT_NE(dhtread::format_json(failed).find("\"status\":-4,\"status_name\":\"no_gpio\""),
            std::string::npos);
}

// A refusal's message carries what the device tree named, which is outside
// input: it must stay one valid JSON string whatever the bytes.
TEST(DhtReadReport, JsonWithoutARead) {
  EXPECT_EQ(dhtread::json_string("a \"b\" c\\d\n\x01"), "\"a \\\"b\\\" c\\\\d\\u000a\\u0001\"");
  dhtread::ReadOutcome none;
  none.type = 11;
  none.pin = 17;
  EXPECT_EQ(dhtread::format_json_no_read(none, "unsupported_board", "found \"x\""),
            "{\"type\":11,\"pin\":17,\"simulated\":false,\"attempts\":0,"
            "\"status_name\":\"unsupported_board\",\"error\":\"found \\\"x\\\"\"}");
}

TEST(DhtReadReport, EveryStatusHasItsOwnMessage) {
  const int statuses[] = {DHT_READ_TIMEOUT, DHT_READ_CHECKSUM, DHT_READ_BAD_ARGUMENT,
                          DHT_READ_NO_GPIO};
  for (int a : statuses) {
    for (int b : statuses) {
      if (a != b) {
        EXPECT_NE(dhtread::status_message(a, 4), dhtread::status_message(b, 4));
      }
    }
  }
  EXPECT_NE(dhtread::status_message(DHT_READ_TIMEOUT, 4).find("GPIO 4"), std::string::npos);
}

}  // namespace
