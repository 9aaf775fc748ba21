// The native methods of ravnik.pelta.impl.DHTSensor. The JVM binds them by
// their JNI names when the class first calls them; nothing is registered and
// nothing runs at load time.
//
// The declarations come from the header javac generates from DHTSensor.java,
// so a changed Java signature fails to compile here instead of failing to bind.

#include "ravnik_pelta_impl_DHTSensor.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Raspberry_Pi/pi_dht_read.h"
#include "Raspberry_Pi/pi_mmio.h"

namespace {

constexpr jsize RESULT_LENGTH = 3;
constexpr size_t REPORT_BYTES = 512;

// Appends to a report in a fixed buffer, cutting it short when full.
struct Report {
  char text[REPORT_BYTES];
  size_t length;

  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (length >= sizeof text - 1) {
      return;
    }
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(text + length, sizeof text - length, format, arguments);
    va_end(arguments);
    if (written > 0) {
      length += static_cast<size_t>(written);
      if (length > sizeof text - 1) {
        length = sizeof text - 1;
      }
    }
  }
};

// The system's words for an error number (the GNU strerror_r: the text is
// in the buffer or a static string).
const char *error_text(int error, char *buffer, size_t size) {
  return strerror_r(error, buffer, size);
}

// One line about the board and its devices, from pi_mmio_board.
void describe_board(Report *report) {
  pi_mmio_board_info board = {};
  pi_mmio_board(&board);
  if (board.refusal == PI_MMIO_BOARD_NO_DEVICE_TREE) {
    report->add("no board found: %s", board.reason);
    return;
  }
  if (board.model[0] != '\0') {
    report->add("%s (%s)", board.model, board.soc_name);
  } else if (board.soc != PI_MMIO_SOC_UNKNOWN) {
    report->add("a %s board", board.soc_name);
  } else {
    report->add("a board with an unknown system-on-chip");
  }
  if (board.refusal != PI_MMIO_BOARD_SUPPORTED) {
    report->add(": %s", board.reason);
    return;
  }
  char first[128];
  char second[128];
  if (board.soc == PI_MMIO_SOC_BCM2712) {
    // A Pi 5: the RP1's window, through /dev/gpiomem0 alone.
    report->add(", GPIO in the RP1 chip");
    if (board.device != nullptr && board.map_error != 0) {
      report->add(", mapping %s failed: %s", board.device,
                  error_text(board.map_error, first, sizeof first));
    } else if (board.device != nullptr) {
      report->add(", mapped through %s", board.device);
    } else if (board.gpiomem_error != 0) {
      report->add(", /dev/gpiomem0: %s", error_text(board.gpiomem_error, first, sizeof first));
    }
    return;
  }
  report->add(", GPIO block at 0x%llX", static_cast<unsigned long long>(board.gpio_address));
  if (board.device != nullptr && board.map_error != 0) {
    report->add(", mapping %s failed: %s", board.device,
                error_text(board.map_error, first, sizeof first));
    // The device tried before it, or after it, and why it did not serve.
    if (board.mem_error != 0) {
      report->add("; /dev/mem: %s", error_text(board.mem_error, second, sizeof second));
    }
    if (board.gpiomem_error != 0) {
      report->add("; /dev/gpiomem: %s", error_text(board.gpiomem_error, second, sizeof second));
    }
  } else if (board.device != nullptr) {
    report->add(", mapped through %s", board.device);
  } else if (board.mem_error != 0 || board.gpiomem_error != 0) {
    report->add(", /dev/mem: %s; /dev/gpiomem: %s",
                error_text(board.mem_error, first, sizeof first),
                error_text(board.gpiomem_error, second, sizeof second));
  }
}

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
  Report report = {};
  describe_board(&report);
  // Plain ASCII apart from the system's error texts, which are UTF-8.
  return env->NewStringUTF(report.text);
}

// Buffered in the C library's stdout like any other output of the process:
// no line end, no flush.
JNIEXPORT void JNICALL Java_ravnik_pelta_impl_DHTSensor_helloJava(JNIEnv *, jobject) {
  fputs("Hello Java!", stdout);
}

}  // extern "C"
