// Test-only JNI shim: attaches the simulated board to the copy of
// libpi_dht.so that DHTSensor loaded into this JVM, and sets up its sensors.
//
// The JVM loads libraries locally, so the library's pi_mmio_gpio is found by
// opening that same loaded file again (RTLD_NOLOAD: no second copy).

#include <dlfcn.h>
#include <jni.h>

#include <string>

#include "dht_status_words.h"

#include "ravnik_pelta_impl_SimulatedBoard.h"
#include "simboard_c.h"

JNIEXPORT jint JNICALL Java_ravnik_pelta_impl_SimulatedBoard_attach(JNIEnv *env, jclass,
                                                                    jstring libraryPath) {
  const char *path = env->GetStringUTFChars(libraryPath, nullptr);
  if (path == nullptr) {
    return -1;
  }
  void *library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  env->ReleaseStringUTFChars(libraryPath, path);
  if (library == nullptr) {
    return -1;
  }
  auto gpio = static_cast<volatile uint32_t **>(dlsym(library, "pi_mmio_gpio"));
  // The answer timed on the board's clock: a poll that faults into the board
  // takes microseconds of real time but stands for one poll period.
  auto clock = static_cast<uint32_t (**)(void)>(dlsym(library, "pi_dht_block_clock"));
  // Drops only the reference RTLD_NOLOAD took; the JVM's stays.
  dlclose(library);
  if (gpio == nullptr || clock == nullptr) {
    return -2;
  }
  if (simboard_attach(gpio) != 0) {
    return -3;
  }
  *clock = simboard_clock_ns32;
  simboard_reset();
  simboard_use_real_clock(1);
  return 0;
}

JNIEXPORT void JNICALL Java_ravnik_pelta_impl_SimulatedBoard_reset(JNIEnv *, jclass) {
  simboard_reset();
  // The JVM's waits use the C library's clocks.
  simboard_use_real_clock(1);
}

JNIEXPORT jint JNICALL Java_ravnik_pelta_impl_SimulatedBoard_attachDhtValues(JNIEnv *, jclass,
                                                                             jint type, jint pin,
                                                                             jfloat humidity,
                                                                             jfloat temperature) {
  return simboard_attach_dht_values(type, pin, humidity, temperature);
}

JNIEXPORT jint JNICALL Java_ravnik_pelta_impl_SimulatedBoard_attachDhtBytes(JNIEnv *env, jclass,
                                                                            jint type, jint pin,
                                                                            jbyteArray bytes) {
  if (env->GetArrayLength(bytes) != 5) {
    return -1;
  }
  jbyte values[5];
  env->GetByteArrayRegion(bytes, 0, 5, values);
  uint8_t sent[5];
  for (int i = 0; i < 5; ++i) {
    sent[i] = static_cast<uint8_t>(values[i]);
  }
  return simboard_attach_dht_bytes(type, pin, sent);
}

JNIEXPORT jlongArray JNICALL Java_ravnik_pelta_impl_SimulatedBoard_counterValues(JNIEnv *env,
                                                                                 jclass) {
  simboard_counters counters = {};
  simboard_get_counters(&counters);
  const jlong values[4] = {
      static_cast<jlong>(counters.polls), static_cast<jlong>(counters.non_fifo_polls),
      static_cast<jlong>(counters.overlaps), static_cast<jlong>(counters.reads_started)};
  jlongArray result = env->NewLongArray(4);
  if (result != nullptr) {
    env->SetLongArrayRegion(result, 0, 4, values);
  }
  return result;
}

JNIEXPORT jobjectArray JNICALL Java_ravnik_pelta_impl_SimulatedBoard_statusWords(JNIEnv *env,
                                                                                 jclass) {
  jobjectArray words = env->NewObjectArray(static_cast<jsize>(DHT_STATUS_COUNT),
                                           env->FindClass("java/lang/String"), nullptr);
  for (size_t i = 0; words != nullptr && i < DHT_STATUS_COUNT; ++i) {
    const DhtStatusWords &w = DHT_STATUS_WORDS[i];
    const std::string line =
        std::to_string(w.status) + "\t" + w.name + "\t" + w.meaning + "\t" + w.remedy;
    env->SetObjectArrayElement(words, static_cast<jsize>(i), env->NewStringUTF(line.c_str()));
  }
  return words;
}
