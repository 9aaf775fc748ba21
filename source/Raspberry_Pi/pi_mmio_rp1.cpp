// Maps the RP1's GPIO window once per process, through /dev/gpiomem0, on a
// board whose device tree names the BCM2712 (the Pi 5 family).

#include "pi_mmio_rp1.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pi_board.h"
#include "pi_maps.h"

volatile uint32_t *pi_mmio_rp1 = nullptr;

namespace {

PiDeviceUse g_last_use = {nullptr, 0, 0, 0};

// The device is not there at all (an older kernel, or no gpiomem driver):
// a board this library cannot read, rather than a right that is missing.
bool device_missing(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

}  // namespace

PiDeviceUse pi_mmio_rp1_device_use() { return g_last_use; }

int pi_mmio_rp1_map(const PiBoard &board) {
  g_last_use = PiDeviceUse{nullptr, 0, 0, 0};
  if (board.block() != PI_MMIO_BLOCK_RP1) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }
  // Raspberry Pi OS's device for the RP1's GPIO window (group gpio). There
  // is no other way in: the RP1 sits behind PCIe, and no fixed physical
  // address of the processor reaches it, so neither root nor /dev/mem helps.
  const char *device = board.chip->gpioDevice;
  int fd;
  // The gpiomem driver maps its window uncached whatever the flags; O_SYNC
  // says so all the same. O_CLOEXEC: no descriptor reaches a started program.
  do {
    fd = open(device, O_RDWR | O_SYNC | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    g_last_use.gpiomemError = errno;
    return device_missing(g_last_use.gpiomemError) ? PI_MMIO_UNSUPPORTED_BOARD
                                                   : PI_MMIO_OPEN_FAILED;
  }
  g_last_use.device = device;
  // The window starts at offset 0 of the device (the driver checks the
  // offset against its window, unlike the BCM /dev/gpiomem).
  void *window = mmap(nullptr, PI_RP1_WINDOW_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapError = errno;
  // The mapping outlives the descriptor; no descriptor is kept either way.
  close(fd);
  if (window == MAP_FAILED) {
    g_last_use.mapError = mapError;
    return PI_MMIO_MAP_FAILED;
  }
  pi_mmio_rp1 = static_cast<volatile uint32_t *>(window);
  return PI_MMIO_OK;
}

int pi_mmio_rp1_init(void) {
  if (pi_mmio_rp1 != nullptr) {
    return PI_MMIO_OK;
  }
  PiBoard board;
  pi_board_detect(&board);
  return pi_mmio_rp1_map(board);
}
