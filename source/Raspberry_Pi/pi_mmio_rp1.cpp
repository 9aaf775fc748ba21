// Maps the RP1's GPIO window once per process, through /dev/gpiomem0, on a
// board whose device tree names the BCM2712 (the Pi 5 family).

#include "pi_mmio_rp1.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pi_board.h"
#include "pi_map_once.h"
#include "pi_maps.h"

volatile uint32_t *pi_mmio_rp1 = nullptr;

namespace {

// As for the BCM block (pi_mmio.cpp): one thread maps, the others wait; the
// mutex guards the record of the device too.
pthread_mutex_t g_map_mutex = PTHREAD_MUTEX_INITIALIZER;
PiDeviceUse g_last_use = {nullptr, 0, 0, 0};
volatile uint32_t *g_own_window = nullptr;

// The device is not there at all (an older kernel, or no gpiomem driver):
// a board this library cannot read, rather than a right that is missing.
bool device_missing(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

// pi_mmio_rp1_map's work, with the mutex held.
int map_window(const PiBoard &board) {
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
  volatile uint32_t *const mapped = static_cast<volatile uint32_t *>(window);
  __atomic_store_n(&g_own_window, mapped, __ATOMIC_RELEASE);
  __atomic_store_n(&pi_mmio_rp1, mapped, __ATOMIC_RELEASE);
  return PI_MMIO_OK;
}

}  // namespace

PiDeviceUse pi_mmio_rp1_device_use() {
  pthread_mutex_lock(&g_map_mutex);
  const PiDeviceUse use = g_last_use;
  pthread_mutex_unlock(&g_map_mutex);
  return use;
}

volatile uint32_t *pi_mmio_rp1_own_window() {
  return __atomic_load_n(&g_own_window, __ATOMIC_ACQUIRE);
}

int pi_mmio_rp1_map(const PiBoard &board) {
  return pi_map_once(&pi_mmio_rp1, &g_map_mutex, [&board] { return map_window(board); });
}

int pi_mmio_rp1_init(void) {
  if (__atomic_load_n(&pi_mmio_rp1, __ATOMIC_ACQUIRE) != nullptr) {
    return PI_MMIO_OK;
  }
  PiBoard board;
  pi_board_detect(&board);
  return pi_mmio_rp1_map(board);
}
