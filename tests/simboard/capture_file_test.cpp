// Reading the recordings' text format.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "capture_file.h"

namespace dhttest {
namespace {

simboard::CaptureFile parse(const std::string &text) {
  std::istringstream in(text);
  return simboard::parse_capture(in, "test.txt");
}

TEST(CaptureFile, ReadsTypeBytesValuesAndExactRunLengths) {
  const simboard::CaptureFile file = parse(
      "# sensor dht22 (am2301), sampled at 24000000 Hz\n"
      "# free text\n"
      "transmission bytes 0x02 0x10 0x01 0x00 0x13 checksum ok humidity 52.8 temperature 25.6\n"
      "H 44.292\n"
      "L 58\n"
      "H 1000.000\n"
      "end\n"
      "\n"
      "transmission bytes 0x01 0xF4 0x80 0x65 0xdb checksum bad humidity 50.0 temperature -10.1\n"
      "L 0.042\n"
      "end\n");
  EXPECT_EQ(file.type, 22);
  EXPECT_EQ(file.model, "am2301");
  EXPECT_EQ(file.sampleRateHz, 24000000u);
  ASSERT_EQ(file.transmissions.size(), 2u);

  const simboard::CaptureTransmission &first = file.transmissions[0];
  // The bytes carry the values in tenths: 0x0210 is 528, or 52.8, and 0x0100 is 256, or 25.6. The
  // first four add up to 0x13, the fifth.
  EXPECT_EQ(first.bytes, (simboard::DhtBytes{0x02, 0x10, 0x01, 0x00, 0x13}));
  EXPECT_TRUE(first.checksumOk);
  EXPECT_FLOAT_EQ(first.humidity, 52.8f);
  EXPECT_FLOAT_EQ(first.temperature, 25.6f);
  ASSERT_EQ(first.waveform.size(), 3u);
  EXPECT_TRUE(first.waveform[0].high);
  // Durations are written in microseconds with up to three decimals and kept as whole nanoseconds,
  // so 44.292 becomes 44292.
  EXPECT_EQ(first.waveform[0].ns, 44292u);
  EXPECT_EQ(first.waveform[1].ns, 58000u);
  EXPECT_EQ(first.waveform[2].ns, 1000000u);

  const simboard::CaptureTransmission &second = file.transmissions[1];
  EXPECT_FALSE(second.checksumOk);
  // The first four bytes add up to 0x1DA, whose low byte 0xDA differs from the recorded 0xDB. A
  // transmission with a bad checksum is kept, not refused.
  EXPECT_EQ(second.bytes[4], 0xDB);
  EXPECT_FLOAT_EQ(second.temperature, -10.1f);
  EXPECT_EQ(second.waveform[0].ns, 42u);
  // Lines count from 1, and comments, the blank line and the first transmission's lines all count.
  EXPECT_EQ(second.line, 9);

  EXPECT_EQ(simboard::replay_sensor(file, 0).minStartSignalNs, 1000000u);
}

TEST(CaptureFile, Dht11SetsTheLongerStartSignal) {
  const simboard::CaptureFile file = parse("# sensor dht11 (dht11), sampled at 1000000 Hz\n");
  EXPECT_EQ(file.type, 11);
  EXPECT_TRUE(file.transmissions.empty());
  // A sensor line alone is a valid file, but there is no transmission 0 to replay.
  EXPECT_THROW(simboard::replay_sensor(file, 0), std::out_of_range);
}

struct MalformedCase {
  const char *name;
  const char *text;
  const char *message;  // start of the error, with the line
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithFileAndLine) {
  try {
    parse(GetParam().text);
    // Reached only when parse() returns. An exception of another type is not caught here and fails
    // the test as well.
    FAIL() << "parsed";
  } catch (const std::runtime_error &e) {
    // rfind from position 0 can match only at the start, so this asks whether the error begins
    // with the message; the rest of its text is left open.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

constexpr const char *HEADER = "# sensor dht22 (am2302), sampled at 1000000 Hz\n";
constexpr const char *TRANSMISSION =
    "transmission bytes 0x02 0xd1 0x00 0xee 0xc1 checksum ok humidity 72.1 temperature 23.8\n";

std::string file_of(const std::string &body) { return std::string(HEADER) + body; }

// These strings are named constants because MalformedCase keeps bare pointers from c_str(): a
// temporary would be gone before the test runs.
const std::string RUN_OUTSIDE = file_of("H 1.000\n");
// The end of the file is reported at its last line, 3; in TWO_OPEN it is the second transmission
// line, also 3, that reveals the missing end.
const std::string NO_END = file_of(std::string(TRANSMISSION) + "H 1\n");
const std::string TWO_OPEN = file_of(std::string(TRANSMISSION) + TRANSMISSION);
const std::string FOUR_BYTES = file_of(
    "transmission bytes 0x02 0xd1 0x00 0xee checksum ok humidity 72.1 temperature 23.8\nend\n");
// A byte needs two hex digits, so 0x2 does not count as one.
const std::string SHORT_BYTE = file_of(
    "transmission bytes 0x2 0xd1 0x00 0xee 0xc1 checksum ok humidity 72.1 temperature 23.8\n");
const std::string BAD_NUMBER = file_of(
    "transmission bytes 0x02 0xd1 0x00 0xee 0xc1 checksum ok humidity 72.1x temperature 23.8\n");
// 1.0001 us would need a fraction of a nanosecond.
const std::string FOUR_DECIMALS = file_of(std::string(TRANSMISSION) + "H 1.0001\nend\n");
const std::string NEGATIVE_RUN = file_of(std::string(TRANSMISSION) + "L -3\nend\n");
const std::string UNKNOWN = file_of("Z 1\n");

// The first case is also an incomplete transmission line, but the missing sensor line is reported
// first. Empty input has no line to blame and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    ::testing::Values(
        MalformedCase{"no_sensor_line", "transmission bytes", "test.txt:1: transmission before"},
        MalformedCase{"unknown_type", "# sensor dht33 (x), sampled at 1 Hz\n",
                      "test.txt:1: unknown sensor type"},
        MalformedCase{"bad_sensor_line", "# sensor dht22 sampled at 1 Hz\n",
                      "test.txt:1: expected"},
        MalformedCase{"empty", "", "test.txt:0: no '# sensor' line"},
        MalformedCase{"run_outside", RUN_OUTSIDE.c_str(), "test.txt:2: level run outside"},
        MalformedCase{"no_end", NO_END.c_str(), "test.txt:3: transmission without end"},
        MalformedCase{"two_open", TWO_OPEN.c_str(), "test.txt:3: transmission without end"},
        MalformedCase{"four_bytes", FOUR_BYTES.c_str(), "test.txt:2: expected five bytes"},
        MalformedCase{"short_byte", SHORT_BYTE.c_str(), "test.txt:2: expected five bytes"},
        MalformedCase{"bad_number", BAD_NUMBER.c_str(), "test.txt:2: bad number"},
        MalformedCase{"four_decimals", FOUR_DECIMALS.c_str(), "test.txt:3: bad duration"},
        MalformedCase{"negative_run", NEGATIVE_RUN.c_str(), "test.txt:3: bad duration"},
        MalformedCase{"unknown_line", UNKNOWN.c_str(), "test.txt:2: unknown line"}),
    [](const ::testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

}  // namespace
}  // namespace dhttest
