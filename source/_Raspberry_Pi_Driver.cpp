// The native methods of ravnik.pelta.impl.DHTSensor. The JVM binds them by
// their JNI names when the class first calls them; nothing is registered and
// nothing runs at load time.
//
// The declarations come from the header javac generates from DHTSensor.java,
// so a changed Java signature fails to compile here instead of failing to bind;
// the facts that the Java side states too (the pin range, the statuses, the
// type codes, the sensors' intervals) come in javac's headers as well, and are
// held against the library's below.

#include "ravnik_pelta_impl_DHTSensor.h"

#include <stdio.h>

#include "Raspberry_Pi/pi_dht_read.h"
#include "Raspberry_Pi/pi_mmio_board.h"
#include "Raspberry_Pi/pi_mmio_rp1.h"
#include "ravnik_pelta_impl_ReadStatus_Code.h"
#include "ravnik_pelta_impl_SensorType_Code.h"

static_assert(ravnik_pelta_impl_DHTSensor_HIGHEST_PIN == DHT_PIN_MAX,
              "DHTSensor.HIGHEST_PIN is the library's DHT_PIN_MAX");
static_assert(ravnik_pelta_impl_DHTSensor_HIGHEST_PI5_PIN == PI_RP1_LINE_COUNT - 1,
              "DHTSensor.HIGHEST_PI5_PIN is the last line of the RP1's bank 0");

static_assert(ravnik_pelta_impl_ReadStatus_Code_OK == DHT_READ_OK &&
                  ravnik_pelta_impl_ReadStatus_Code_TIMEOUT == DHT_READ_TIMEOUT &&
                  ravnik_pelta_impl_ReadStatus_Code_CHECKSUM == DHT_READ_CHECKSUM &&
                  ravnik_pelta_impl_ReadStatus_Code_BAD_ARGUMENT == DHT_READ_BAD_ARGUMENT &&
                  ravnik_pelta_impl_ReadStatus_Code_NO_GPIO == DHT_READ_NO_GPIO &&
                  ravnik_pelta_impl_ReadStatus_Code_BUSY == DHT_READ_BUSY,
              "ReadStatus's codes are the library's DHT_READ_* statuses");

static_assert(ravnik_pelta_impl_SensorType_Code_DHT11 == DHT_TYPE_DHT11 &&
                  ravnik_pelta_impl_SensorType_Code_DHT22 == DHT_TYPE_DHT22 &&
                  ravnik_pelta_impl_SensorType_Code_AM2302 == DHT_TYPE_AM2302,
              "SensorType's codes are the library's DHT_TYPE_* codes");

static_assert(ravnik_pelta_impl_SensorType_Code_DHT11_INTERVAL_MS == DHT11_MINIMUM_INTERVAL_MS &&
                  ravnik_pelta_impl_SensorType_Code_DHT22_INTERVAL_MS == DHT22_MINIMUM_INTERVAL_MS,
              "SensorType's minimum intervals are the library's");

namespace {

constexpr jsize RESULT_LENGTH = 3;
// Room for the board's line: its model, its chip, its GPIO and the system's
// words for two devices.
constexpr size_t REPORT_BYTES = 512;

}  // namespace

// C linkage on the definitions too: a definition that no longer matches the
// generated declaration is then a conflict, not a silent C++ overload.
extern "C" {

// Returns {temperature, humidity, status}. A failed read is returned like a
// good one, its status in element 2 and both values 0.
JNIEXPORT jfloatArray JNICALL Java_ravnik_pelta_impl_DHTSensor_readValues(JNIEnv *env, jclass,
                                                                          jint type, jint pin) {
  float humidity = 0.0f;
  float temperature = 0.0f;
  const int result = pi_dht_read(dht_read_type(type), pin, &humidity, &temperature);

  jfloatArray resultArray = env->NewFloatArray(RESULT_LENGTH);
  if (resultArray == nullptr) {
    // OutOfMemoryError is pending; returning lets it reach the caller.
    return nullptr;
  }
  const jfloat region[RESULT_LENGTH] = {temperature, humidity, static_cast<jfloat>(result)};
  env->SetFloatArrayRegion(resultArray, 0, RESULT_LENGTH, region);
  return resultArray;
}

// What the library finds about the board, as one line for messages.
JNIEXPORT jstring JNICALL Java_ravnik_pelta_impl_DHTSensor_boardReport(JNIEnv *env, jclass) {
  pi_mmio_board_info board = {};
  pi_mmio_board(&board);
  char line[REPORT_BYTES];
  pi_mmio_board_describe(&board, line, sizeof line);
  // Plain ASCII apart from the system's error texts, which are UTF-8.
  return env->NewStringUTF(line);
}

// Buffered in the C library's stdout like any other output of the process:
// no line end, no flush.
JNIEXPORT void JNICALL Java_ravnik_pelta_impl_DHTSensor_helloJava(JNIEnv *, jobject) {
  fputs("Hello Java!", stdout);
}

}  // extern "C"
