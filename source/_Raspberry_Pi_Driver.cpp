// The native methods of ravnik.pelta.impl.DHTSensor. The JVM binds them by
// their JNI names when the class first calls them; nothing is registered and
// nothing runs at load time.
//
// The declarations come from the header javac generates from DHTSensor.java,
// so a changed Java signature fails to compile here instead of failing to bind.

#include "ravnik_pelta_impl_DHTSensor.h"

#include <stdio.h>

#include "Raspberry_Pi/pi_dht_read.h"

namespace {

constexpr jsize RESULT_LENGTH = 3;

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
  // The AM2302 speaks the DHT22 format. Every other code goes through as it
  // is, for pi_dht_read to accept or refuse.
  if (type == DHT_TYPE_AM2302) {
    type = DHT_TYPE_DHT22;
  }
  const int result = pi_dht_read(type, pin, &humidity, &temperature);

  jfloatArray resultArray = env->NewFloatArray(RESULT_LENGTH);
  if (resultArray == nullptr) {
    // OutOfMemoryError is pending; returning lets it reach the caller.
    return nullptr;
  }
  const jfloat region[RESULT_LENGTH] = {temperature, humidity, static_cast<jfloat>(result)};
  env->SetFloatArrayRegion(resultArray, 0, RESULT_LENGTH, region);
  return resultArray;
}

// Buffered in the C library's stdout like any other output of the process:
// no line end, no flush.
JNIEXPORT void JNICALL Java_ravnik_pelta_impl_DHTSensor_helloJava(JNIEnv *, jobject) {
  fputs("Hello Java!", stdout);
}

}  // extern "C"
