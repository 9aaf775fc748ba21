// Maps the RP1's GPIO window once per process, through /dev/gpiomem0, on a
// board whose device tree names the BCM2712 (the Pi 5 family).

#include "pi_mmio_rp1.h"

#include <pthread.h>
#include <sys/mman.h>

#include "pi_board.h"
#include "pi_device_map.h"
#include "pi_device_open.h"
#include "pi_map_once.h"
#include "pi_maps.h"

volatile uint32_t *pi_mmio_rp1 = nullptr;

namespace {

// As for the BCM block (pi_mmio.cpp): one thread maps, the others wait; the
// mutex guards the record of the device too.
pthread_mutex_t g_map_mutex = PTHREAD_MUTEX_INITIALIZER;
PiDeviceUse g_last_use = {nullptr, 0, 0, 0};
PiOwnMap g_own = {nullptr, nullptr};

// pi_mmio_rp1_map's work, with the mutex held.
int map_window(const PiBoard &board) {
  g_last_use = PiDeviceUse{nullptr, 0, 0, 0};
  if (board.block() != PI_MMIO_BLOCK_RP1) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }
  // Raspberry Pi OS's device for the RP1's GPIO window (group gpio). There
  // is no other way in: the RP1 sits behind PCIe, and no fixed physical
  // address of the processor reaches it, so neither root nor /dev/mem helps.
  // The window starts at offset 0 of the device (the driver checks the
  // offset against its window, unlike the BCM /dev/gpiomem).
  const char *device = board.chip->gpioDevice;
  const PiDeviceMap window = pi_device_map(device, 0, PI_RP1_WINDOW_LENGTH);
  if (window.openError != 0) {
    g_last_use.gpiomemError = window.openError;
    // No device at all: a board this library cannot read.
    return pi_device_missing(window.openError) ? PI_MMIO_UNSUPPORTED_BOARD : PI_MMIO_OPEN_FAILED;
  }
  g_last_use.device = device;
  if (window.address == MAP_FAILED) {
    g_last_use.mapError = window.mapError;
    return PI_MMIO_MAP_FAILED;
  }
  // Its own device is its lock too (pi_board_lock.h).
  return pi_map_publish(&g_own, &pi_mmio_rp1, window.address, device);
}

}  // namespace

PiDeviceUse pi_mmio_rp1_device_use() {
  pthread_mutex_lock(&g_map_mutex);
  const PiDeviceUse use = g_last_use;
  pthread_mutex_unlock(&g_map_mutex);
  return use;
}

volatile uint32_t *pi_mmio_rp1_own_window() {
  return __atomic_load_n(&g_own.block, __ATOMIC_ACQUIRE);
}

PiLockNode pi_mmio_rp1_lock_node() {
  return PiLockNode{__atomic_load_n(&g_own.lockDevice, __ATOMIC_ACQUIRE), nullptr};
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
