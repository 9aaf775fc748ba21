// Maps the GPIO register block once per process, at the place that the
// device tree gives for this board.

#include "pi_mmio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "pi_board.h"
#include "pi_maps.h"

// The BCM2711's high peripheral mode puts the block above 4 GiB: the
// library is built with a 64-bit off_t on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "mmap needs 64-bit offsets for every peripheral base");

volatile uint32_t *pi_mmio_gpio = nullptr;

namespace {

constexpr const char *DEV_MEM = "/dev/mem";

PiDeviceUse g_last_use = {nullptr, 0, 0, 0};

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

PiDeviceUse pi_mmio_device_use() { return g_last_use; }

int pi_mmio_map(const PiBoard &board) {
  g_last_use = PiDeviceUse{nullptr, 0, 0, 0};
  // On any other machine the address would be other memory or another
  // device: nothing is opened. A Pi 5's header lines are the RP1's, which
  // this block's pin operations cannot work (pi_mmio_rp1_init maps them).
  if (board.block() != PI_MMIO_BLOCK_BCM) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }
  const char *device = DEV_MEM;
  off_t offset = static_cast<off_t>(board.gpioAddress);
  int fd = open_device(DEV_MEM);
  if (fd == -1) {
    // No right to /dev/mem, or none there: without root, the GPIO block
    // through the Raspberry Pi kernel's device for it, which group gpio may
    // open: whatever offset is asked, it maps that block.
    g_last_use.memError = errno;
    device = board.chip->gpioDevice;
    offset = 0;
    fd = open_device(device);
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

int pi_mmio_init(void) {
  if (pi_mmio_gpio != nullptr) {
    return PI_MMIO_OK;
  }
  PiBoard board;
  pi_board_detect(&board);
  return pi_mmio_map(board);
}
