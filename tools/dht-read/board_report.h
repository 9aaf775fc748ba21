// What dht-read says about the board, from what the library found
// (pi_mmio_board): the board's name, why it is refused, which device was
// used, and why the registers could not be mapped.
#ifndef DHT_READ_BOARD_REPORT_H
#define DHT_READ_BOARD_REPORT_H

#include <string>

#include "pi_mmio.h"

namespace dhtread {

// "Raspberry Pi 4 Model B Rev 1.4 (BCM2711)", "a BCM2837 board", "a
// machine without a device tree", ...
std::string board_name(const pi_mmio_board_info &board);

// For a board the library refuses: what was found and why it is refused.
std::string refusal_message(const pi_mmio_board_info &board);

// The board and the device a read went through: "Raspberry Pi 4 Model B
// Rev 1.4 (BCM2711), /dev/gpiomem"; without a device, the board alone.
std::string board_and_device(const pi_mmio_board_info &board);

// Why the GPIO registers could not be mapped, in the system's own words
// (the error of each device call), with what to do about it.
std::string no_gpio_reason(const pi_mmio_board_info &board);

// The boards the library maps, for the help text.
const char *supported_boards();

}  // namespace dhtread

#endif
