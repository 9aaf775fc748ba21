// Maps the RP1's GPIO window once per process, through /dev/gpiomem0.

#include "pi_mmio_rp1.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pi_mmio.h"

volatile uint32_t *pi_mmio_rp1 = nullptr;

namespace {

// Raspberry Pi OS's device for the RP1's GPIO window (group gpio). There is
// no other way in: the RP1 sits behind PCIe, and no fixed physical address
// of the processor reaches it.
constexpr const char *DEV_GPIOMEM0 = "/dev/gpiomem0";

}  // namespace

int pi_mmio_rp1_init(void) {
  if (pi_mmio_rp1 != nullptr) {
    return PI_MMIO_OK;
  }
  int fd;
  // The gpiomem driver maps its window uncached whatever the flags; O_SYNC
  // says so all the same. O_CLOEXEC: no descriptor reaches a started program.
  do {
    fd = open(DEV_GPIOMEM0, O_RDWR | O_SYNC | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    return PI_MMIO_OPEN_FAILED;
  }
  void *window = mmap(nullptr, PI_RP1_WINDOW_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor; no descriptor is kept either way.
  close(fd);
  if (window == MAP_FAILED) {
    return PI_MMIO_MAP_FAILED;
  }
  pi_mmio_rp1 = static_cast<volatile uint32_t *>(window);
  return PI_MMIO_OK;
}
