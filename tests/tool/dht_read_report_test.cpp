// How dht-read reports a reading: each format's record, its messages.

#include <gtest/gtest.h>

#include <string>

#include "dht_status_words.h"
#include "output_format.h"
#include "pi_dht_read.h"
#include "report.h"

namespace {

using dhtread::OutputFormat;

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
  EXPECT_NE(text.find("root or group gpio"), std::string::npos) << text;
  EXPECT_NE(dhtread::format_json(failed).find("\"status\":-4,\"status_name\":\"no_gpio\""),
            std::string::npos);

  // A real read names the board and device; the library's reason for a -4
  // replaces the general one, and is escaped in JSON.
  failed.board = "Raspberry Pi 4 Model B (BCM2711), /dev/gpiomem";
  failed.noGpioReason = "a \"quoted\" reason";
  EXPECT_EQ(dhtread::format_text(failed),
            "DHT22 on GPIO 4 (Raspberry Pi 4 Model B (BCM2711), /dev/gpiomem): a \"quoted\" "
            "reason (after 1 attempt)");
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
  EXPECT_EQ(dhtread::format_json_no_read(none, "unsupported_board", "found \"x\""),
            "{\"type\":11,\"pin\":17,\"simulated\":false,\"attempts\":0,"
            "\"status_name\":\"unsupported_board\",\"error\":\"found \\\"x\\\"\"}");
}

// Every status of the library has its words (dht_status_words.h) and a
// message of its own made from them; a failure's record names the pin.
TEST(DhtReadReport, EveryStatusHasItsOwnMessage) {
  for (const DhtStatusWords &a : DHT_STATUS_WORDS) {
    const std::string message = dhtread::status_message(a.status);
    EXPECT_EQ(message.find(a.meaning), 0u) << message;
    EXPECT_NE(message.find(a.remedy), std::string::npos) << message;
    for (const DhtStatusWords &b : DHT_STATUS_WORDS) {
      if (a.status != b.status) {
        EXPECT_NE(message, dhtread::status_message(b.status));
      }
    }
  }
  EXPECT_EQ(dhtread::status_message(-6), "unknown status -6");
  dhtread::ReadOutcome failed;
  failed.type = 22;
  failed.pin = 4;
  failed.status = DHT_READ_TIMEOUT;
  EXPECT_NE(dhtread::format_text(failed).find("DHT22 on GPIO 4: " +
                                              dhtread::status_message(DHT_READ_TIMEOUT)),
            std::string::npos);
}

// One formatter per format, the same for one read and for logging: each
// record names the sensor's type and pin.
TEST(DhtReadReport, EachFormatHasItsRecordHeaderAndRefusal) {
  dhtread::ReadOutcome ok;
  ok.type = 11;
  ok.pin = 17;
  ok.temperature = 24.0f;
  ok.humidity = 55.0f;
  ok.time = "2026-12-22T17:05:01+01:00";
  dhtread::ReadOutcome failed = ok;
  failed.status = DHT_READ_TIMEOUT;
  failed.attempts = 3;
  struct Case {
    OutputFormat format;
    const char *header;  // null: none
    std::string ok;
    std::string failedStart;
    bool refusalRecord;
  };
  const Case cases[] = {
      {OutputFormat::Text, nullptr,
       "2026-12-22T17:05:01+01:00 DHT11 on GPIO 17: temperature 24.0 °C, humidity 55.0 %RH",
       "2026-12-22T17:05:01+01:00 DHT11 on GPIO 17: the sensor did not answer", false},
      {OutputFormat::Json, nullptr,
       "{\"time\":\"2026-12-22T17:05:01+01:00\",\"type\":11,\"pin\":17,\"simulated\":false,"
       "\"attempts\":1,\"status\":0,\"status_name\":\"ok\",\"temperature\":24.0,\"humidity\":55.0}",
       "{\"time\":\"2026-12-22T17:05:01+01:00\",\"type\":11,\"pin\":17,\"simulated\":false,"
       "\"attempts\":3,\"status\":-1,\"status_name\":\"timeout\",\"error\":",
       true},
      {OutputFormat::Csv,
       "time,type,pin,simulated,attempts,status,status_name,temperature,humidity",
       "2026-12-22T17:05:01+01:00,11,17,false,1,0,ok,24.0,55.0",
       "2026-12-22T17:05:01+01:00,11,17,false,3,-1,timeout,,", false},
  };
  for (const Case &c : cases) {
    const dhtread::Formatter &formatter = dhtread::formatter_for(c.format);
    if (c.header == nullptr) {
      EXPECT_EQ(formatter.header, nullptr) << c.ok;
    } else {
      ASSERT_NE(formatter.header, nullptr);
      EXPECT_STREQ(formatter.header, c.header);
    }
    EXPECT_EQ(formatter.record(ok), c.ok);
    EXPECT_EQ(formatter.record(failed).rfind(c.failedStart, 0), 0u) << formatter.record(failed);
    EXPECT_EQ(formatter.noRead != nullptr, c.refusalRecord) << c.ok;
  }
}

}  // namespace
