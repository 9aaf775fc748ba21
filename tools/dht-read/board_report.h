// What dht-read says about the board: the library's words for it
// (pi_mmio_board_describe), and dht-read's own advice on what to do.
#ifndef DHT_READ_BOARD_REPORT_H
#define DHT_READ_BOARD_REPORT_H

#include <string>

#include "pi_mmio_board.h"

namespace dhtread {

// For a board the library refuses: "refusing to map the GPIO registers:
// found " and what the library found, with its reason.
std::string refusal_message(const pi_mmio_board_info &board);

// The board and the device a read went through: "Raspberry Pi 4 Model B
// Rev 1.4 (BCM2711), /dev/gpiomem"; without a device, the board alone.
std::string board_and_device(const pi_mmio_board_info &board);

// Why the GPIO registers could not be mapped, in the library's and the
// system's words, with what to do about it.
std::string no_gpio_reason(const pi_mmio_board_info &board);

// The boards the library maps, a line a system-on-chip, for the messages.
const char *supported_boards();

}  // namespace dhtread

#endif
