// Board detection from /proc/device-tree: the system-on-chip from the root
// "compatible" list, the peripheral base from soc/ranges, each checked
// against the other.

#include "pi_board.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Physical peripheral bases, by chip (BCM2835 ARM Peripherals, BCM2711 ARM
// Peripherals): 0x20000000 on the BCM2835, 0x3F000000 on the BCM2836/7,
// 0xFE000000 on the BCM2711 in its low peripheral mode, 0x4_7E000000 when
// the firmware puts it in the high mode (arm_peri_high, the highperi
// overlay).
constexpr uint64_t BCM2835_BASE = 0x20000000u;
constexpr uint64_t BCM2836_BASE = 0x3F000000u;
constexpr uint64_t BCM2711_LOW_BASE = 0xFE000000u;
constexpr uint64_t BCM2711_HIGH_BASE = 0x47E000000ull;

struct SocName {
  const char *compatible;
  int soc;
};

// The upstream names and the older downstream kernels' names of each chip.
constexpr SocName SOC_NAMES[] = {
    {"brcm,bcm2835", PI_MMIO_SOC_BCM2835}, {"brcm,bcm2708", PI_MMIO_SOC_BCM2835},
    {"brcm,bcm2836", PI_MMIO_SOC_BCM2836}, {"brcm,bcm2709", PI_MMIO_SOC_BCM2836},
    {"brcm,bcm2837", PI_MMIO_SOC_BCM2837}, {"brcm,bcm2710", PI_MMIO_SOC_BCM2837},
    {"brcm,bcm2711", PI_MMIO_SOC_BCM2711}, {"brcm,bcm2838", PI_MMIO_SOC_BCM2711},
    {"brcm,bcm2712", PI_MMIO_SOC_BCM2712},
};

struct FileBytes {
  bool found;    // opened and read to the end or to the buffer's end
  bool tooLong;  // more bytes than the buffer holds
  unsigned length;
};

FileBytes read_file(const char *path, unsigned char *buffer, unsigned capacity) {
  FileBytes result = {false, false, 0};
  int fd;
  // Non-blocking, and only a regular file is read: a FIFO or a device
  // planted in the tree (by root, or in a container) must not hold the
  // caller up, for good, in an open or a read.
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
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

// The first string of the NUL-separated list that names a known chip. A
// last string without its NUL (cut off by the buffer) is not looked at.
int soc_of(const unsigned char *list, unsigned length) {
  unsigned start = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (list[i] != '\0') {
      continue;
    }
    const char *name = reinterpret_cast<const char *>(list + start);
    for (const SocName &known : SOC_NAMES) {
      if (strcmp(name, known.compatible) == 0) {
        return known.soc;
      }
    }
    start = i + 1;
  }
  return PI_MMIO_SOC_UNKNOWN;
}

uint32_t big_endian_cell(const unsigned char *bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

bool base_fits_soc(int soc, uint64_t base) {
  switch (soc) {
    case PI_MMIO_SOC_BCM2835:
      return base == BCM2835_BASE;
    case PI_MMIO_SOC_BCM2836:
    case PI_MMIO_SOC_BCM2837:
      return base == BCM2836_BASE;
    case PI_MMIO_SOC_BCM2711:
      return base == BCM2711_LOW_BASE || base == BCM2711_HIGH_BASE;
    default:
      return false;
  }
}

// soc/ranges: entries of (child bus address, parent physical address, size),
// in big-endian 32-bit cells. The parent address takes one cell on the
// BCM2835/6/7 and two on the BCM2711 (whose root has #address-cells 2); the
// child address and the size take one. Fills board->peripheralBase and
// returns SUPPORTED, or the refusal.
int place_peripherals(int soc, const unsigned char *ranges, FileBytes file, PiBoard *board) {
  if (!file.found || file.tooLong) {
    return PI_MMIO_BOARD_BAD_RANGES;
  }
  const unsigned parentCells = soc == PI_MMIO_SOC_BCM2711 ? 2 : 1;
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
    if (!base_fits_soc(soc, parent)) {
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

}  // namespace

void pi_board_detect(PiBoard *board) {
  board->soc = PI_MMIO_SOC_UNKNOWN;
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
  board->soc = soc_of(compatible, list.length);
  if (board->soc == PI_MMIO_SOC_UNKNOWN) {
    board->refusal = PI_MMIO_BOARD_UNKNOWN_SOC;
    return;
  }
  if (board->soc == PI_MMIO_SOC_BCM2712) {
    // The header's lines are the RP1's, reached through /dev/gpiomem0 at
    // no physical address of ours: nothing to place.
    board->refusal = PI_MMIO_BOARD_SUPPORTED;
    return;
  }
  unsigned char ranges[RANGES_BYTES];
  const FileBytes file = read_file(RANGES_PATH, ranges, sizeof ranges);
  board->refusal = place_peripherals(board->soc, ranges, file, board);
  if (board->refusal == PI_MMIO_BOARD_SUPPORTED) {
    board->gpioAddress = board->peripheralBase + PI_GPIO_BLOCK_OFFSET;
  }
}

const char *pi_board_soc_name(int soc) {
  switch (soc) {
    case PI_MMIO_SOC_BCM2835:
      return "BCM2835";
    case PI_MMIO_SOC_BCM2836:
      return "BCM2836";
    case PI_MMIO_SOC_BCM2837:
      return "BCM2837";
    case PI_MMIO_SOC_BCM2711:
      return "BCM2711";
    case PI_MMIO_SOC_BCM2712:
      return "BCM2712";
    default:
      return "unknown";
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
      return "the device tree names no system-on-chip of a Raspberry Pi 1 to 5 (BCM2835, "
             "BCM2836, BCM2837, BCM2711, BCM2712)";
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
