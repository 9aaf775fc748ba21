// The mapping of pi_device_map.h.

#include "pi_device_map.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pi_device_open.h"

PiDeviceMap pi_device_map(const char *device, off_t offset, size_t length) {
  // O_SYNC makes a /dev/mem mapping uncached, so that every register access
  // reaches the controller when it is made (the gpiomem drivers map their
  // blocks uncached whatever the flags). O_CLOEXEC: a descriptor of these
  // devices must never reach a program this process starts.
  const int fd = pi_open_retrying(device, O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd == -1) {
    return PiDeviceMap{MAP_FAILED, errno, 0};
  }
  void *address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  const int mapError = address == MAP_FAILED ? errno : 0;
  close(fd);
  return PiDeviceMap{address, 0, mapError};
}
