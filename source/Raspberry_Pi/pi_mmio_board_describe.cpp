// The words for what pi_mmio_board found: the board's name, and one line
// about the board and its devices, written into the caller's buffer.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "pi_chips.h"
#include "pi_mmio_board.h"

namespace {

// Appends to the caller's buffer, cutting the text short when it is full,
// and counts the whole length as snprintf does.
struct Writer {
  char *text;
  size_t size;
  size_t length;

  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char *at = length < size ? text + length : nullptr;
    const size_t room = length < size ? size - length : 0;
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(at, room, format, arguments);
    va_end(arguments);
    if (written > 0) {
      length += static_cast<size_t>(written);
    }
  }

  int finish() {
    if (size > 0 && length == 0) {
      text[0] = '\0';
    }
    return static_cast<int>(length);
  }
};

// The system's words for an error number (the GNU strerror_r: the text is
// in the buffer or a static string).
const char *error_text(int error, char *buffer, size_t size) {
  return strerror_r(error, buffer, size);
}

void add_name(Writer *out, const pi_mmio_board_info &board) {
  if (board.refusal == PI_MMIO_BOARD_NO_DEVICE_TREE) {
    out->add("a machine without a device tree");
    return;
  }
  const bool known = board.soc != PI_MMIO_SOC_UNKNOWN && board.soc_name != nullptr;
  const char *soc = known ? board.soc_name : "an unknown system-on-chip";
  if (board.model[0] != '\0') {
    out->add("%s (%s)", board.model, soc);
  } else if (known) {
    out->add("a %s board", soc);
  } else {
    out->add("a board with %s", soc);
  }
}

// Which device was mapped, or the system's words for what failed.
void add_devices(Writer *out, const pi_mmio_board_info &board) {
  char first[128];
  char second[128];
  const PiChip *chip = pi_chip_of(board.soc);
  const char *gpiomem = chip != nullptr ? chip->gpioDevice : "its GPIO device";
  if (board.device != nullptr && board.map_error != 0) {
    out->add(", mapping %s failed: %s", board.device,
             error_text(board.map_error, first, sizeof first));
    // The device tried before it, or after it, and why it did not serve:
    // the chip's own device is tried after /dev/mem fails to open or map.
    if (board.mem_error != 0) {
      out->add("; /dev/mem: %s", error_text(board.mem_error, second, sizeof second));
    }
    if (board.gpiomem_error != 0) {
      out->add("; %s: %s", gpiomem, error_text(board.gpiomem_error, second, sizeof second));
    }
  } else if (board.device != nullptr) {
    out->add(", mapped through %s", board.device);
  } else if (board.gpiomem_error != 0) {
    out->add(", ");
    if (board.mem_error != 0) {
      out->add("/dev/mem: %s; ", error_text(board.mem_error, first, sizeof first));
    }
    out->add("%s: %s", gpiomem, error_text(board.gpiomem_error, second, sizeof second));
  }
}

}  // namespace

int pi_mmio_board_name(const struct pi_mmio_board_info *board, char *text, size_t size) {
  Writer out = {text, size, 0};
  add_name(&out, *board);
  return out.finish();
}

int pi_mmio_board_describe(const struct pi_mmio_board_info *board, char *text, size_t size) {
  Writer out = {text, size, 0};
  add_name(&out, *board);
  if (board->refusal != PI_MMIO_BOARD_SUPPORTED) {
    out.add(": %s", board->reason != nullptr ? board->reason : "refused");
    if (board->refusal == PI_MMIO_BOARD_UNEXPECTED_BASE) {
      out.add(" (soc/ranges gives 0x%llX)",
              static_cast<unsigned long long>(board->peripheral_base));
    }
    return out.finish();
  }
  if (board->gpio_block == PI_MMIO_BLOCK_RP1) {
    out.add(", %s", PI_RP1_GPIO_WORDS);
  } else {
    out.add(", GPIO block at 0x%llX", static_cast<unsigned long long>(board->gpio_address));
  }
  add_devices(&out, *board);
  return out.finish();
}

const char *pi_mmio_supported_boards(void) { return PI_SUPPORTED_BOARDS.text; }
