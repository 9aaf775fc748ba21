// From the five bytes on the line to the status and the two values.

#include <vector>

#include "board_fixture.h"

namespace dhttest {
namespace {

struct DecodeCase {
  const char *name;
  int type;
  simboard::DhtBytes bytes;
  int status;
  float humidity;
  float temperature;
};

class Decoding : public BoardTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decoding, GivesTheStatusAndValuesOfTheBytes) {
  const DecodeCase &c = GetParam();
  simboard::attach_sensor(4, simboard::dht_sensor(c.type, c.bytes));
  const Reading reading = read(c.type, 4);
  EXPECT_EQ(reading.status, c.status);
  EXPECT_FLOAT_EQ(reading.humidity, c.humidity);
  EXPECT_FLOAT_EQ(reading.temperature, c.temperature);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Decoding,
    ::testing::Values(
        DecodeCase{"dht22", 22, {0x02, 0x8C, 0x01, 0x5F, 0xEE}, DHT_READ_OK, 65.2f, 35.1f},
        DecodeCase{
            "dht22_below_zero", 22, {0x01, 0xF4, 0x80, 0x65, 0xDA}, DHT_READ_OK, 50.0f, -10.1f},
        DecodeCase{"dht11", 11, {0x37, 0x00, 0x18, 0x00, 0x4F}, DHT_READ_OK, 55.0f, 24.0f},
        // Bytes 1 and 3 of a DHT11 enter only the checksum.
        DecodeCase{"dht11_bytes_1_and_3_ignored",
                   11,
                   {0x37, 0x05, 0x18, 0x09, 0x5D},
                   DHT_READ_OK,
                   55.0f,
                   24.0f},
        // 0x02 + 0xFF + 0x80 + 0xC8 = 0x249: the checksum is the low 8 bits.
        DecodeCase{
            "checksum_modulo_256", 22, {0x02, 0xFF, 0x80, 0xC8, 0x49}, DHT_READ_OK, 76.7f, -20.0f},
        // Good checksums, values no sensor sends: refused as a disturbed
        // transmission. The all-zero frame is what a displaced threshold
        // makes of any frame.
        DecodeCase{"checksum_modulo_256_humidity_above_100",
                   22,
                   {0x80, 0x80, 0x00, 0x00, 0x00},
                   DHT_READ_CHECKSUM,
                   0.0f,
                   0.0f},
        DecodeCase{
            "all_bits_zero", 22, {0x00, 0x00, 0x00, 0x00, 0x00}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{"all_bits_zero_dht11",
                   11,
                   {0x00, 0x00, 0x00, 0x00, 0x00},
                   DHT_READ_CHECKSUM,
                   0.0f,
                   0.0f},
        DecodeCase{
            "all_bits_one", 22, {0xFF, 0xFF, 0xFF, 0xFF, 0xFC}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{
            "dht22_range_edges", 22, {0x03, 0xE8, 0x03, 0x52, 0x40}, DHT_READ_OK, 100.0f, 85.0f},
        DecodeCase{"dht22_coldest", 22, {0x01, 0xF4, 0x81, 0xC2, 0x38}, DHT_READ_OK, 50.0f, -45.0f},
        DecodeCase{"dht22_humidity_100_1",
                   22,
                   {0x03, 0xE9, 0x00, 0xC8, 0xB4},
                   DHT_READ_CHECKSUM,
                   0.0f,
                   0.0f},
        DecodeCase{
            "dht22_too_hot", 22, {0x01, 0xF4, 0x03, 0x53, 0x4B}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{
            "dht22_too_cold", 22, {0x01, 0xF4, 0x81, 0xC3, 0x39}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{
            "dht11_range_edges", 11, {0x64, 0x00, 0x3C, 0x00, 0xA0}, DHT_READ_OK, 100.0f, 60.0f},
        DecodeCase{"dht11_humidity_101",
                   11,
                   {0x65, 0x00, 0x18, 0x00, 0x7D},
                   DHT_READ_CHECKSUM,
                   0.0f,
                   0.0f},
        DecodeCase{
            "dht11_too_hot", 11, {0x37, 0x00, 0x3D, 0x00, 0x74}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{
            "bad_checksum", 22, {0x02, 0x8C, 0x01, 0x5F, 0xEF}, DHT_READ_CHECKSUM, 0.0f, 0.0f},
        DecodeCase{"bad_checksum_dht11",
                   11,
                   {0x37, 0x00, 0x18, 0x00, 0x4E},
                   DHT_READ_CHECKSUM,
                   0.0f,
                   0.0f}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

// A waveform whose phases give exact poll counts. With the polls aligned to
// the release, a phase of n poll periods is counted n - 1 times: the poll
// that sees its first level ends the previous phase.
simboard::Waveform waveform_of_counts(const std::vector<uint32_t> &counts, uint64_t periodNs) {
  simboard::Waveform wave;
  bool high = true;  // the pull-up, before the sensor's first low
  for (const uint32_t count : counts) {
    wave.add(high, (count + 1) * periodNs);
    high = !high;
  }
  wave.add(false, 50 * periodNs);  // the final low ends the last high phase
  return wave;
}

TEST_F(BoardTest, HighPhaseEqualToTheThresholdIsAOne) {
  constexpr uint64_t PERIOD_NS = 1000;
  simboard::set_poll_period_ns(PERIOD_NS);
  const simboard::DhtBytes bytes = simboard::with_checksum(0x02, 0x8C, 0x01, 0x5F);
  // Low phases: 39 of 49 polls and one of 88, so the threshold is
  // (39 * 49 + 88) / 40 = 49.975, truncated to 49. Ones are high for exactly
  // 49 polls, zeros for 22 (a 0 as long as a low would be no plausible 0).
  std::vector<uint32_t> counts = {29, 79, 79};  // pull-up, response low and high
  for (int bit = 0; bit < 40; ++bit) {
    const bool one = ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
    counts.push_back(bit == 17 ? 88 : 49);
    counts.push_back(one ? 49 : 22);
  }
  simboard::attach_sensor(4, simboard::sensor_answering(22, waveform_of_counts(counts, PERIOD_NS)));

  const Reading reading = read(22, 4);
  ASSERT_EQ(reading.status, DHT_READ_OK);
  EXPECT_FLOAT_EQ(reading.humidity, 65.2f);
  EXPECT_FLOAT_EQ(reading.temperature, 35.1f);
}

}  // namespace
}  // namespace dhttest
