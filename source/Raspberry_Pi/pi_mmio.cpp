// Maps the GPIO register block of the BCM2835 once per process.

#include "pi_mmio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

volatile uint32_t *pi_mmio_gpio = nullptr;

int pi_mmio_init(void) {
  if (pi_mmio_gpio != nullptr) {
    return PI_MMIO_OK;
  }
  // O_SYNC makes the mapping uncached, so every register access reaches the
  // controller when it is made.
  int fd = open("/dev/mem", O_RDWR | O_SYNC);
  if (fd == -1) {
    return PI_MMIO_OPEN_FAILED;
  }
  void *block = mmap(nullptr, PI_GPIO_BLOCK_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                     PI_GPIO_BLOCK_ADDRESS);
  // The mapping outlives the descriptor; no descriptor is kept either way.
  close(fd);
  if (block == MAP_FAILED) {
    pi_mmio_gpio = nullptr;
    return PI_MMIO_MAP_FAILED;
  }
  pi_mmio_gpio = static_cast<volatile uint32_t *>(block);
  return PI_MMIO_OK;
}
