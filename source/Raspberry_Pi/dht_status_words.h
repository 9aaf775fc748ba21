// The words of each read status, in one place: what it means and what to do
// about it. dht-read's messages and status names (tools/dht-read/report.cpp)
// are made from them; ReadStatus.java and the README's table of statuses are
// held to them by tests over every status (java.simulated_board's
// StatusWordsTest, readme.StatusWords). Internal: not installed.
#ifndef DHT_STATUS_WORDS_H
#define DHT_STATUS_WORDS_H

#include <stddef.h>

#include "common_dht_read.h"
#include "pi_dht_read.h"
#include "pi_mmio_rp1.h"

struct DhtStatusWords {
  int status;            // DHT_READ_*
  const char *constant;  // "DHT_READ_OK"
  const char *name;      // dht-read's status_name; ReadStatus's constant in lower case
  const char *meaning;   // what happened
  const char *remedy;    // what to do about it; empty when there is nothing to say
};

// The numbers in the words below.
static_assert(DHT_PIN_MAX == 31 && PI_RP1_LINE_COUNT == 28, "pins 0 to 31, 0 to 27 on a Pi 5");
static_assert(DHT_BOARD_LOCK_WAIT_MS == 3000, "the lock's wait, 3 s");

// Indexed by -status: DHT_READ_OK first, then each failure in turn.
inline constexpr DhtStatusWords DHT_STATUS_WORDS[] = {
    {DHT_READ_OK, "DHT_READ_OK", "ok", "values decoded", ""},
    {DHT_READ_TIMEOUT, "DHT_READ_TIMEOUT", "timeout",
     "the sensor did not answer, or a phase of its answer lasted the poll limit",
     "check the wiring, the pull-up resistor, the pin number and the sensor type"},
    {DHT_READ_CHECKSUM, "DHT_READ_CHECKSUM", "checksum",
     "checksum mismatch or disturbed transmission: the checksum byte did not match, the "
     "answer's timing was not that of a transmission, or its values are impossible for the "
     "sensor",
     "try again"},
    {DHT_READ_BAD_ARGUMENT, "DHT_READ_BAD_ARGUMENT", "bad_argument",
     "refused before anything was touched: a pin outside 0 to 31 (0 to 27 on a Pi 5), an "
     "unknown sensor type or a null output",
     ""},
    {DHT_READ_NO_GPIO, "DHT_READ_NO_GPIO", "no_gpio", "the GPIO registers could not be mapped",
     "reading needs a Raspberry Pi 1 to 5 and root or group gpio (/dev/gpiomem; on a Pi 5, "
     "/dev/gpiomem0)"},
    {DHT_READ_BUSY, "DHT_READ_BUSY", "busy",
     "another reader held the board: its lock (an flock of the GPIO device) was not free "
     "within 3 s, or could not be taken",
     ""},
};

inline constexpr size_t DHT_STATUS_COUNT = sizeof DHT_STATUS_WORDS / sizeof DHT_STATUS_WORDS[0];

constexpr bool dht_status_words_in_order() {
  for (size_t i = 0; i < DHT_STATUS_COUNT; ++i) {
    if (DHT_STATUS_WORDS[i].status != -static_cast<int>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(dht_status_words_in_order(), "one row per status, from DHT_READ_OK down");
static_assert(DHT_STATUS_WORDS[DHT_STATUS_COUNT - 1].status == DHT_READ_BUSY,
              "the last status has its words too");

// The words of a status; null for a number that is no status.
constexpr const DhtStatusWords *dht_status_words(int status) {
  return status <= 0 && static_cast<size_t>(-static_cast<long>(status)) < DHT_STATUS_COUNT
             ? &DHT_STATUS_WORDS[-status]
             : nullptr;
}

#endif  // DHT_STATUS_WORDS_H
