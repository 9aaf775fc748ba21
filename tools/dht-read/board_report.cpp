/*
 * Builds the messages about the board by joining the library's texts with advice chosen from the
 * error that opening the GPIO device left. no_gpio_reason first separates a board that the library
 * refuses from a supported one whose mapping failed; only the latter gets advice.
 */
#include "board_report.h"

#include <errno.h>

namespace dhtread {
namespace {

// The line that the library writes: room enough for any board's.
constexpr size_t LINE_BYTES = 512;

std::string described(const pi_mmio_board_info &board) {
  char line[LINE_BYTES];
  pi_mmio_board_describe(&board, line, sizeof line);
  return line;
}

std::string named(const pi_mmio_board_info &board) {
  char line[LINE_BYTES];
  pi_mmio_board_name(&board, line, sizeof line);
  return line;
}

// What the user can do when the board's own GPIO device did not open.
std::string advice(const pi_mmio_board_info &board) {
  // With a device open, access to it was not the problem. The advice below begins with a full stop
  // because no_gpio_reason appends it straight to the description.
  if (board.device != nullptr) {
    return "";
  }
  if (board.gpiomem_error == EACCES || board.gpiomem_error == EPERM) {
    return ". Add the user to group gpio (sudo adduser $USER gpio, then log in again), "
           "or run as root";
  }
  // ENOENT means there is no such device. Running as root is suggested only for blocks other than
  // RP1.
  if (board.gpiomem_error == ENOENT) {
    return board.gpio_block == PI_MMIO_BLOCK_RP1
               ? ". On a Pi 5 that device is the only way to the GPIO registers: it comes "
                 "with Raspberry Pi OS's kernel"
               : ". This system has no /dev/gpiomem: run as root";
  }
  return "";
}

}  // namespace

std::string refusal_message(const pi_mmio_board_info &board) {
  return "refusing to map the GPIO registers: found " + described(board) + ".";
}

std::string board_and_device(const pi_mmio_board_info &board) {
  std::string text = named(board);
  // Building a std::string from a null pointer is undefined, hence the check.
  if (board.device != nullptr) {
    text += ", " + std::string(board.device);
  }
  return text;
}

std::string no_gpio_reason(const pi_mmio_board_info &board) {
  if (board.refusal != PI_MMIO_BOARD_SUPPORTED) {
    return refusal_message(board);
  }
  return "the GPIO registers could not be mapped: " + described(board) + advice(board);
}

const char *supported_boards() { return pi_mmio_supported_boards(); }

}  // namespace dhtread
