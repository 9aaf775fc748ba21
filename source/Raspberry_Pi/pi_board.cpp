// Board detection from /proc/device-tree: the system-on-chip from the root
// "compatible" list, the peripheral base from soc/ranges, each checked
// against the other.

#include "pi_board.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pi_device_open.h"

namespace {

constexpr const char *COMPATIBLE_PATH = "/proc/device-tree/compatible";
constexpr const char *RANGES_PATH = "/proc/device-tree/soc/ranges";
constexpr const char *MODEL_PATH = "/proc/device-tree/model";

// Room for any real board's property; a longer compatible list is read in
// part (the chip comes after the board's own names, which are short), a
// longer ranges property is refused rather than read in part.
constexpr unsigned COMPATIBLE_BYTES = 256;
constexpr unsigned RANGES_BYTES = 512;

// The bus address at which the VideoCore sees the peripherals, on every one
// of these chips: the child address of their soc/ranges entry.
constexpr uint32_t PERIPHERAL_BUS_ADDRESS = 0x7E000000u;

struct FileBytes {
  bool found;    // opened and read to the end or to the buffer's end
  bool tooLong;  // more bytes than the buffer holds
  unsigned length;
};

FileBytes read_file(const char *path, unsigned char *buffer, unsigned capacity) {
  FileBytes result = {false, false, 0};
  // Non-blocking, and only a regular file is read: a FIFO or a device
  // planted in the tree (by root, or in a container) must not hold the
  // caller up, for good, in an open or a read.
  const int fd = pi_open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) {
    return result;
  }
  struct statx status = {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &status) != 0 || !S_ISREG(status.stx_mode)) {
    close(fd);
    return result;
  }
  bool failed = false;
  while (result.length < capacity) {
    const ssize_t got = read(fd, buffer + result.length, capacity - result.length);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      failed = true;
      break;
    }
    result.length += static_cast<unsigned>(got);
  }
  if (!failed && result.length == capacity) {
    unsigned char extra;
    ssize_t got;
    do {
      got = read(fd, &extra, 1);
    } while (got < 0 && errno == EINTR);
    result.tooLong = got != 0;
  }
  close(fd);
  result.found = !failed;
  return result;
}

// The chip of the first string of the NUL-separated list that names one. A
// last string without its NUL (cut off by the buffer) is not looked at.
const PiChip *chip_of(const unsigned char *list, unsigned length) {
  unsigned start = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (list[i] != '\0') {
      continue;
    }
    const char *name = reinterpret_cast<const char *>(list + start);
    for (const PiChip &chip : PI_CHIPS) {
      for (const char *compatible : chip.compatible) {
        if (compatible != nullptr && strcmp(name, compatible) == 0) {
          return &chip;
        }
      }
    }
    start = i + 1;
  }
  return nullptr;
}

uint32_t big_endian_cell(const unsigned char *bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

bool base_fits_chip(const PiChip &chip, uint64_t base) {
  for (const uint64_t expected : chip.peripheralBases) {
    if (expected != 0 && base == expected) {
      return true;
    }
  }
  return false;
}

// Every chip placed through soc/ranges has a row that the reading below
// understands.
constexpr bool chips_placeable() {
  for (const PiChip &chip : PI_CHIPS) {
    if (chip.gpioBlock == PI_MMIO_BLOCK_BCM && chip.parentCells != 1 && chip.parentCells != 2) {
      return false;
    }
  }
  return true;
}
static_assert(chips_placeable(), "soc/ranges is read with one or two parent cells");

// soc/ranges: entries of (child bus address, parent physical address, size),
// in big-endian 32-bit cells. The parent address takes the chip's parent
// cells (one on the BCM2835/6/7, two on the BCM2711, whose root has
// #address-cells 2); the child address and the size take one. Fills
// board->peripheralBase and returns SUPPORTED, or the refusal.
int place_peripherals(const PiChip &chip, const unsigned char *ranges, FileBytes file,
                      PiBoard *board) {
  if (!file.found || file.tooLong) {
    return PI_MMIO_BOARD_BAD_RANGES;
  }
  const unsigned parentCells = chip.parentCells;
  const unsigned entryBytes = (1 + parentCells + 1) * 4;
  // Constant divisors: the ARMv6 has no divide instruction, and the library
  // takes no runtime helper for one.
  const unsigned remainder = parentCells == 2 ? file.length % 16 : file.length % 12;
  if (file.length == 0 || remainder != 0) {
    return PI_MMIO_BOARD_BAD_RANGES;
  }
  for (unsigned at = 0; at < file.length; at += entryBytes) {
    const unsigned char *entry = ranges + at;
    if (big_endian_cell(entry) != PERIPHERAL_BUS_ADDRESS) {
      continue;
    }
    uint64_t parent = big_endian_cell(entry + 4);
    if (parentCells == 2) {
      parent = (parent << 32) | big_endian_cell(entry + 8);
    }
    const unsigned sizeCell = 4 + parentCells * 4;  // after the child and parent addresses
    const uint32_t size = big_endian_cell(entry + sizeCell);
    board->peripheralBase = parent;
    if (!base_fits_chip(chip, parent)) {
      return PI_MMIO_BOARD_UNEXPECTED_BASE;
    }
    if (size < PI_GPIO_BLOCK_OFFSET + PI_GPIO_BLOCK_LENGTH) {
      return PI_MMIO_BOARD_BAD_RANGES;
    }
    return PI_MMIO_BOARD_SUPPORTED;
  }
  return PI_MMIO_BOARD_BAD_RANGES;
}

void read_model(char *model) {
  unsigned char bytes[PI_MMIO_MODEL_LENGTH];
  const FileBytes file = read_file(MODEL_PATH, bytes, sizeof bytes - 1);
  unsigned length = file.found ? file.length : 0;
  bytes[length] = '\0';
  // Printable ASCII only: the text goes into messages as it is.
  unsigned out = 0;
  for (unsigned i = 0; i < length && bytes[i] != '\0'; ++i) {
    model[out++] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
  }
  model[out] = '\0';
}

// The text of PI_MMIO_BOARD_UNKNOWN_SOC, with the table's chips.
constexpr size_t write_unknown_soc(PiTextSink &sink) {
  sink.add("the device tree names no system-on-chip of a Raspberry Pi 1 to 5 (");
  sink.add(PI_CHIP_NAMES.text);
  sink.add(")");
  return sink.length;
}

constexpr PiChipText<write_unknown_soc> UNKNOWN_SOC_REASON;

}  // namespace

void pi_board_detect(PiBoard *board) {
  board->chip = nullptr;
  board->refusal = PI_MMIO_BOARD_NO_DEVICE_TREE;
  board->peripheralBase = 0;
  board->gpioAddress = 0;
  board->model[0] = '\0';

  unsigned char compatible[COMPATIBLE_BYTES];
  const FileBytes list = read_file(COMPATIBLE_PATH, compatible, sizeof compatible);
  if (!list.found) {
    return;
  }
  read_model(board->model);
  board->chip = chip_of(compatible, list.length);
  if (board->chip == nullptr) {
    board->refusal = PI_MMIO_BOARD_UNKNOWN_SOC;
    return;
  }
  if (board->chip->gpioBlock != PI_MMIO_BLOCK_BCM) {
    // Its lines are reached through their device alone, at no physical
    // address of ours: nothing to place.
    board->refusal = PI_MMIO_BOARD_SUPPORTED;
    return;
  }
  unsigned char ranges[RANGES_BYTES];
  const FileBytes file = read_file(RANGES_PATH, ranges, sizeof ranges);
  board->refusal = place_peripherals(*board->chip, ranges, file, board);
  if (board->refusal == PI_MMIO_BOARD_SUPPORTED) {
    board->gpioAddress = board->peripheralBase + PI_GPIO_BLOCK_OFFSET;
  }
}

const char *pi_board_refusal_reason(int refusal) {
  switch (refusal) {
    case PI_MMIO_BOARD_SUPPORTED:
      return "";
    case PI_MMIO_BOARD_NO_DEVICE_TREE:
      return "no device tree at /proc/device-tree: not a Raspberry Pi, or the tree is hidden "
             "from this process";
    case PI_MMIO_BOARD_UNKNOWN_SOC:
      return UNKNOWN_SOC_REASON.text;
    case PI_MMIO_BOARD_BAD_RANGES:
      return "the device tree's soc/ranges is missing, short or malformed, so the GPIO block "
             "cannot be placed";
    case PI_MMIO_BOARD_UNEXPECTED_BASE:
      return "the device tree's soc/ranges puts the peripherals where this system-on-chip has "
             "none";
    default:
      return "unknown refusal";
  }
}
