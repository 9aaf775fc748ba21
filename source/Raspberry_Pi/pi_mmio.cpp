// Maps the GPIO register block once per process, at the place that the
// device tree gives for this board.

#include "pi_mmio.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>

#include "pi_board.h"
#include "pi_device_map.h"
#include "pi_map_once.h"
#include "pi_maps.h"

// The BCM2711's high peripheral mode puts the block above 4 GiB: the
// library is built with a 64-bit off_t on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "mmap needs 64-bit offsets for every peripheral base");

volatile uint32_t *pi_mmio_gpio = nullptr;

namespace {

// Any number of threads may make the first call at once: one of them maps
// the block, the others wait for it and find it mapped. The mutex also
// guards the record of the devices, which pi_mmio_board reads.
pthread_mutex_t g_map_mutex = PTHREAD_MUTEX_INITIALIZER;
PiDeviceUse g_last_use = {nullptr, 0, 0, 0};
PiOwnMap g_own = {nullptr, nullptr};

// pi_mmio_map's work, with the mutex held.
int map_board_block(const PiBoard &board) {
  g_last_use = PiDeviceUse{nullptr, 0, 0, 0};
  // On any other machine the address would be other memory or another
  // device: nothing is opened. A Pi 5's header lines are the RP1's, which
  // this block's pin operations cannot work (pi_mmio_rp1_init maps them).
  if (board.block() != PI_MMIO_BLOCK_BCM) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }
  // Root and a user in group gpio lock the same node, whichever device maps
  // the block for them (pi_board_lock.h).
  const char *gpiomem = board.chip->gpioDevice;

  const PiDeviceMap mem =
      pi_device_map(PI_DEV_MEM, static_cast<off_t>(board.gpioAddress), PI_GPIO_BLOCK_LENGTH);
  if (mem.address != MAP_FAILED) {
    g_last_use.device = PI_DEV_MEM;
    return pi_map_publish(&g_own, &pi_mmio_gpio, mem.address, gpiomem);
  }
  // No right to /dev/mem, none there, or (a kernel that keeps /dev/mem from
  // device memory, strict /dev/mem) opened for root and the mapping refused.
  const bool memOpened = mem.openError == 0;
  g_last_use.memError = memOpened ? mem.mapError : mem.openError;

  // The GPIO block through the Raspberry Pi kernel's device for it, which
  // group gpio may open: whatever offset is asked, it maps that block.
  const PiDeviceMap own = pi_device_map(gpiomem, 0, PI_GPIO_BLOCK_LENGTH);
  if (own.openError != 0) {
    g_last_use.gpiomemError = own.openError;
    if (!memOpened) {
      return PI_MMIO_OPEN_FAILED;
    }
    // /dev/mem's failed mapping is the failure, the other device's open beside it.
    g_last_use.device = PI_DEV_MEM;
    g_last_use.mapError = g_last_use.memError;
    g_last_use.memError = 0;
    return PI_MMIO_MAP_FAILED;
  }
  g_last_use.device = gpiomem;
  if (own.address == MAP_FAILED) {
    g_last_use.mapError = own.mapError;
    return PI_MMIO_MAP_FAILED;
  }
  return pi_map_publish(&g_own, &pi_mmio_gpio, own.address, gpiomem);
}

}  // namespace

PiDeviceUse pi_mmio_device_use() {
  pthread_mutex_lock(&g_map_mutex);
  const PiDeviceUse use = g_last_use;
  pthread_mutex_unlock(&g_map_mutex);
  return use;
}

volatile uint32_t *pi_mmio_own_block() { return __atomic_load_n(&g_own.block, __ATOMIC_ACQUIRE); }

PiLockNode pi_mmio_lock_node() {
  return PiLockNode{__atomic_load_n(&g_own.lockDevice, __ATOMIC_ACQUIRE), PI_DEV_MEM};
}

int pi_mmio_map(const PiBoard &board) {
  return pi_map_once(&pi_mmio_gpio, &g_map_mutex, [&board] { return map_board_block(board); });
}

int pi_mmio_init(void) {
  if (__atomic_load_n(&pi_mmio_gpio, __ATOMIC_ACQUIRE) != nullptr) {
    return PI_MMIO_OK;
  }
  PiBoard board;
  pi_board_detect(&board);
  return pi_mmio_map(board);
}
