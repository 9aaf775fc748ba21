// Maps the GPIO register block once per process, at the place that the
// device tree gives for this board.

#include "pi_mmio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "pi_board.h"
#include "pi_device_use.h"

// The BCM2711's high peripheral mode puts the block above 4 GiB: the
// library is built with a 64-bit off_t on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "mmap needs 64-bit offsets for every peripheral base");

volatile uint32_t *pi_mmio_gpio = nullptr;

namespace {

constexpr const char *DEV_MEM = "/dev/mem";
// The Raspberry Pi kernel's device for the GPIO block alone, which group
// gpio may open: whatever offset is asked, it maps that block.
constexpr const char *DEV_GPIOMEM = "/dev/gpiomem";

// What the last pi_mmio_init that looked at the devices did with them.
struct DeviceUse {
  const char *device;
  int memError;
  int gpiomemError;
  int mapError;
};

DeviceUse g_last_use = {nullptr, 0, 0, 0};

int open_device(const char *path) {
  int fd;
  // O_SYNC makes a /dev/mem mapping uncached, so every register access
  // reaches the controller when it is made (the gpiomem driver maps its
  // block uncached anyway). O_CLOEXEC: a descriptor of /dev/mem must never
  // reach a program this process starts.
  do {
    fd = open(path, O_RDWR | O_SYNC | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

}  // namespace

int pi_mmio_init(void) {
  if (pi_mmio_gpio != nullptr) {
    return PI_MMIO_OK;
  }
  g_last_use = DeviceUse{nullptr, 0, 0, 0};
  PiBoard board;
  pi_board_detect(&board);
  // On any other machine the address would be other memory or another
  // device: nothing is opened. A Pi 5's header lines are the RP1's, which
  // this block's pin operations cannot work (pi_mmio_rp1_init maps them).
  if (board.refusal != PI_MMIO_BOARD_SUPPORTED || board.soc == PI_MMIO_SOC_BCM2712) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }

  const char *device = DEV_MEM;
  off_t offset = static_cast<off_t>(board.gpioAddress);
  int fd = open_device(DEV_MEM);
  if (fd == -1) {
    // No right to /dev/mem, or none there: without root, the GPIO block
    // through its own device.
    g_last_use.memError = errno;
    device = DEV_GPIOMEM;
    offset = 0;
    fd = open_device(DEV_GPIOMEM);
    if (fd == -1) {
      g_last_use.gpiomemError = errno;
      return PI_MMIO_OPEN_FAILED;
    }
  }
  g_last_use.device = device;
  void *block = mmap(nullptr, PI_GPIO_BLOCK_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  const int mapError = errno;
  // The mapping outlives the descriptor; no descriptor is kept either way.
  close(fd);
  if (block == MAP_FAILED) {
    g_last_use.mapError = mapError;
    pi_mmio_gpio = nullptr;
    return PI_MMIO_MAP_FAILED;
  }
  pi_mmio_gpio = static_cast<volatile uint32_t *>(block);
  return PI_MMIO_OK;
}

int pi_mmio_board(struct pi_mmio_board_info *board) {
  PiBoard found;
  pi_board_detect(&found);
  if (board != nullptr) {
    board->soc = found.soc;
    board->soc_name = pi_board_soc_name(found.soc);
    for (unsigned i = 0; i < PI_MMIO_MODEL_LENGTH; ++i) {
      board->model[i] = found.model[i];
      if (found.model[i] == '\0') {
        break;
      }
    }
    board->model[PI_MMIO_MODEL_LENGTH - 1] = '\0';
    board->refusal = found.refusal;
    board->reason = pi_board_refusal_reason(found.refusal);
    board->peripheral_base = found.peripheralBase;
    board->gpio_address = found.gpioAddress;
    board->device = g_last_use.device;
    board->mem_error = g_last_use.memError;
    board->gpiomem_error = g_last_use.gpiomemError;
    board->map_error = g_last_use.mapError;
    if (found.soc == PI_MMIO_SOC_BCM2712) {
      const PiDeviceUse rp1 = pi_mmio_rp1_device_use();
      board->device = rp1.device;
      board->mem_error = 0;
      board->gpiomem_error = rp1.openError;
      board->map_error = rp1.mapError;
    }
  }
  return found.refusal == PI_MMIO_BOARD_SUPPORTED ? PI_MMIO_OK : PI_MMIO_UNSUPPORTED_BOARD;
}
