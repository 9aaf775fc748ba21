#include "board_report.h"

#include <errno.h>
#include <string.h>

#include <cinttypes>
#include <cstdio>

namespace dhtread {
namespace {

std::string error_text(int error) {
  char buffer[128];
  // The GNU strerror_r: the text may be in the buffer or a static string.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string hex_address(uint64_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIX64, address);
  return text;
}

}  // namespace

std::string board_name(const pi_mmio_board_info &board) {
  if (board.refusal == PI_MMIO_BOARD_NO_DEVICE_TREE) {
    return "a machine without a device tree";
  }
  const std::string soc =
      board.soc == PI_MMIO_SOC_UNKNOWN ? "an unknown system-on-chip" : std::string(board.soc_name);
  if (board.model[0] != '\0') {
    return std::string(board.model) + " (" + soc + ")";
  }
  return board.soc == PI_MMIO_SOC_UNKNOWN ? "a board with " + soc : "a " + soc + " board";
}

std::string refusal_message(const pi_mmio_board_info &board) {
  std::string message =
      "refusing to map the GPIO registers: found " + board_name(board) + ": " + board.reason + ".";
  if (board.refusal == PI_MMIO_BOARD_UNEXPECTED_BASE) {
    message += " (soc/ranges gives " + hex_address(board.peripheral_base) + ".)";
  }
  return message;
}

std::string board_and_device(const pi_mmio_board_info &board) {
  std::string text = board_name(board);
  if (board.device != nullptr) {
    text += ", " + std::string(board.device);
  }
  return text;
}

// A Pi 5: the RP1's window, through /dev/gpiomem0 alone.
std::string no_rp1_reason(const pi_mmio_board_info &board) {
  const std::string where = "the RP1 GPIO registers of " + board_name(board);
  if (board.map_error != 0 && board.device != nullptr) {
    return where + " could not be mapped: mapping " + board.device +
           " failed: " + error_text(board.map_error);
  }
  if (board.gpiomem_error != 0) {
    std::string text =
        where + " could not be mapped: /dev/gpiomem0: " + error_text(board.gpiomem_error);
    if (board.gpiomem_error == EACCES || board.gpiomem_error == EPERM) {
      text +=
          ". Add the user to group gpio (sudo adduser $USER gpio, then log in again), "
          "or run as root";
    } else if (board.gpiomem_error == ENOENT) {
      text +=
          ". On a Pi 5 that device is the only way to the GPIO registers: it comes with "
          "Raspberry Pi OS's kernel";
    }
    return text;
  }
  return where + " could not be mapped";
}

std::string no_gpio_reason(const pi_mmio_board_info &board) {
  if (board.refusal != PI_MMIO_BOARD_SUPPORTED) {
    return refusal_message(board);
  }
  if (board.soc == PI_MMIO_SOC_BCM2712) {
    return no_rp1_reason(board);
  }
  const std::string where = "the GPIO registers of " + board_name(board) + " (at " +
                            hex_address(board.gpio_address) + ")";
  if (board.map_error != 0 && board.device != nullptr) {
    // The other device's error beside it: /dev/gpiomem is tried after /dev/mem fails.
    return where + " could not be mapped: mapping " + board.device +
           " failed: " + error_text(board.map_error) +
           (board.mem_error != 0 ? "; /dev/mem: " + error_text(board.mem_error) : "") +
           (board.gpiomem_error != 0 ? "; /dev/gpiomem: " + error_text(board.gpiomem_error) : "");
  }
  if (board.mem_error != 0 || board.gpiomem_error != 0) {
    std::string text = where + " could not be mapped: /dev/mem: " + error_text(board.mem_error) +
                       "; /dev/gpiomem: " + error_text(board.gpiomem_error);
    if (board.gpiomem_error == EACCES || board.gpiomem_error == EPERM) {
      text +=
          ". Add the user to group gpio (sudo adduser $USER gpio, then log in again), "
          "or run as root";
    } else if (board.gpiomem_error == ENOENT) {
      text += ". This system has no /dev/gpiomem: run as root";
    }
    return text;
  }
  return where + " could not be mapped";
}

// Keep in step with the help text (options.cpp) and the README's table.
const char *supported_boards() {
  return "Raspberry Pi 1, Zero, Zero W, CM1 (BCM2835); Pi 2 (BCM2836, BCM2837);\n"
         "Pi 3, 3+, Zero 2 W, CM3 (BCM2837); Pi 4, 400, CM4 (BCM2711);\n"
         "Pi 5, 500, CM5 (BCM2712, GPIO in the RP1 chip).";
}

}  // namespace dhtread
