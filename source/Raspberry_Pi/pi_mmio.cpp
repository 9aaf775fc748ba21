// Maps the GPIO register block once per process, at the place that the
// device tree gives for this board.

#include "pi_mmio.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "pi_board.h"
#include "pi_map_once.h"
#include "pi_maps.h"

// The BCM2711's high peripheral mode puts the block above 4 GiB: the
// library is built with a 64-bit off_t on 32-bit systems too.
static_assert(sizeof(off_t) == 8, "mmap needs 64-bit offsets for every peripheral base");

volatile uint32_t *pi_mmio_gpio = nullptr;

namespace {

constexpr const char *DEV_MEM = "/dev/mem";

// Any number of threads may make the first call at once: one of them maps
// the block, the others wait for it and find it mapped. The mutex also
// guards the record of the devices, which pi_mmio_board reads.
pthread_mutex_t g_map_mutex = PTHREAD_MUTEX_INITIALIZER;
PiDeviceUse g_last_use = {nullptr, 0, 0, 0};
volatile uint32_t *g_own_block = nullptr;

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

// Maps the block through one device; MAP_FAILED with *error set when the
// mapping fails. The mapping outlives the descriptor; none is kept.
void *map_block(int fd, off_t offset, int *error) {
  void *block = mmap(nullptr, PI_GPIO_BLOCK_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  *error = errno;
  close(fd);
  return block;
}

int publish(void *block) {
  volatile uint32_t *const mapped = static_cast<volatile uint32_t *>(block);
  __atomic_store_n(&g_own_block, mapped, __ATOMIC_RELEASE);
  __atomic_store_n(&pi_mmio_gpio, mapped, __ATOMIC_RELEASE);
  return PI_MMIO_OK;
}

// pi_mmio_map's work, with the mutex held.
int map_board_block(const PiBoard &board) {
  g_last_use = PiDeviceUse{nullptr, 0, 0, 0};
  // On any other machine the address would be other memory or another
  // device: nothing is opened. A Pi 5's header lines are the RP1's, which
  // this block's pin operations cannot work (pi_mmio_rp1_init maps them).
  if (board.block() != PI_MMIO_BLOCK_BCM) {
    return PI_MMIO_UNSUPPORTED_BOARD;
  }

  int error = 0;
  bool memOpened = false;
  int fd = open_device(DEV_MEM);
  if (fd != -1) {
    memOpened = true;
    void *block = map_block(fd, static_cast<off_t>(board.gpioAddress), &error);
    if (block != MAP_FAILED) {
      g_last_use.device = DEV_MEM;
      return publish(block);
    }
    // A kernel that keeps /dev/mem from device memory (strict /dev/mem)
    // opens it for root and then refuses the mapping.
  } else {
    error = errno;
  }
  g_last_use.memError = error;

  // No right to /dev/mem, none there, or no mapping through it: the GPIO
  // block through the Raspberry Pi kernel's device for it, which group gpio
  // may open: whatever offset is asked, it maps that block.
  const char *gpiomem = board.chip->gpioDevice;
  fd = open_device(gpiomem);
  if (fd == -1) {
    g_last_use.gpiomemError = errno;
    if (!memOpened) {
      return PI_MMIO_OPEN_FAILED;
    }
    // /dev/mem's failed mapping is the failure, the other device's open beside it.
    g_last_use.device = DEV_MEM;
    g_last_use.mapError = g_last_use.memError;
    g_last_use.memError = 0;
    return PI_MMIO_MAP_FAILED;
  }
  g_last_use.device = gpiomem;
  void *block = map_block(fd, 0, &error);
  if (block == MAP_FAILED) {
    g_last_use.mapError = error;
    return PI_MMIO_MAP_FAILED;
  }
  return publish(block);
}

}  // namespace

PiDeviceUse pi_mmio_device_use() {
  pthread_mutex_lock(&g_map_mutex);
  const PiDeviceUse use = g_last_use;
  pthread_mutex_unlock(&g_map_mutex);
  return use;
}

volatile uint32_t *pi_mmio_own_block() { return __atomic_load_n(&g_own_block, __ATOMIC_ACQUIRE); }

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
