// The native methods against a fake JNIEnv whose function table holds only
// NewFloatArray and SetFloatArrayRegion (readValues) and NewStringUTF
// (boardReport): a call of any other JNI function would jump through a null
// entry. This also reaches the one path a
// JVM test cannot: the array allocation failing.
//
// The reads here are refused before the registers are touched (pin 32); the
// process runs with deny_devmem preloaded all the same.

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "pi_mmio.h"
#include "ravnik_pelta_impl_DHTSensor.h"

namespace {

struct FakeJvm {
  bool allocationFails = false;
  std::vector<jsize> newLengths;
  struct Copy {
    jfloatArray array;
    jsize start;
    jsize length;
    std::vector<jfloat> values;
  };
  std::vector<Copy> copies;
  std::vector<std::string> strings;
};

FakeJvm *g_fake = nullptr;
_jfloatArray g_the_array;

jfloatArray JNICALL new_float_array(JNIEnv *, jsize length) {
  g_fake->newLengths.push_back(length);
  return g_fake->allocationFails ? nullptr : &g_the_array;
}

void JNICALL set_float_array_region(JNIEnv *, jfloatArray array, jsize start, jsize length,
                                    const jfloat *values) {
  g_fake->copies.push_back({array, start, length, std::vector<jfloat>(values, values + length)});
}

_jstring g_the_string;

jstring JNICALL new_string_utf(JNIEnv *, const char *text) {
  g_fake->strings.push_back(text);
  return &g_the_string;
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    g_fake = &jvm;
    table.NewFloatArray = new_float_array;
    table.SetFloatArrayRegion = set_float_array_region;
    table.NewStringUTF = new_string_utf;
    env.functions = &table;
  }
  ~BridgeTest() override { g_fake = nullptr; }

  FakeJvm jvm;
  JNINativeInterface_ table{};
  JNIEnv env{};
};

TEST_F(BridgeTest, ReadValuesMakesOneArrayAndFillsItTemperatureHumidityStatus) {
  jfloatArray result = Java_ravnik_pelta_impl_DHTSensor_readValues(&env, nullptr, 22, 32);

  EXPECT_EQ(result, &g_the_array);
  EXPECT_EQ(jvm.newLengths, std::vector<jsize>{3});
  ASSERT_EQ(jvm.copies.size(), 1u);
  EXPECT_EQ(jvm.copies[0].array, &g_the_array);
  EXPECT_EQ(jvm.copies[0].start, 0);
  EXPECT_EQ(jvm.copies[0].length, 3);
  EXPECT_EQ(jvm.copies[0].values, (std::vector<jfloat>{0.0f, 0.0f, -3.0f}));
}

TEST_F(BridgeTest, ReadValuesReturnsNullWithoutCopyingWhenNoArrayCanBeMade) {
  jvm.allocationFails = true;

  jfloatArray result = Java_ravnik_pelta_impl_DHTSensor_readValues(&env, nullptr, 2302, 32);

  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(jvm.newLengths, std::vector<jsize>{3});
  EXPECT_TRUE(jvm.copies.empty());
}

// Whatever this machine is, the line names what the library found: on a
// refused board its reason, on a supported one the GPIO block's address.
TEST_F(BridgeTest, BoardReportIsOneLineOfWhatTheLibraryFound) {
  jstring result = Java_ravnik_pelta_impl_DHTSensor_boardReport(&env, nullptr);

  EXPECT_EQ(result, &g_the_string);
  ASSERT_EQ(jvm.strings.size(), 1u);
  const std::string &line = jvm.strings[0];
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  pi_mmio_board_info board = {};
  if (pi_mmio_board(&board) == PI_MMIO_OK) {
    EXPECT_NE(line.find(board.gpio_block == PI_MMIO_BLOCK_RP1 ? "GPIO in the RP1 chip"
                                                              : "GPIO block at 0x"),
              std::string::npos)
        << line;
  } else {
    EXPECT_NE(line.find(board.reason), std::string::npos) << line;
  }
}

}  // namespace
