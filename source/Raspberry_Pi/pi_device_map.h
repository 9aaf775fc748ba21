// One device's mapping, made the same way for the BCM block (pi_mmio.cpp)
// and the RP1's window (pi_mmio_rp1.cpp). Internal to the library.
#ifndef PI_DEVICE_MAP_H
#define PI_DEVICE_MAP_H

#include <stddef.h>
#include <sys/types.h>

struct PiDeviceMap {
  void *address;  // the mapping; MAP_FAILED when the open or the mapping failed
  int openError;  // errno of the open; 0 when the device opened
  int mapError;   // errno of the mapping; 0 when mapped or never tried
};

// Opens `device` (read-write, O_SYNC, O_CLOEXEC), maps `length` bytes at
// `offset` shared and closes it again: the mapping outlives the descriptor,
// and no descriptor is kept either way.
PiDeviceMap pi_device_map(const char *device, off_t offset, size_t length);

#endif  // PI_DEVICE_MAP_H
