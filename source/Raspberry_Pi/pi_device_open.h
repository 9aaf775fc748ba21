// Opening a device or a file of the board, written once for every part of
// the library that opens one (the device tree's files, the maps' devices,
// the board lock's device node). Internal to the library.
#ifndef PI_DEVICE_OPEN_H
#define PI_DEVICE_OPEN_H

#include <errno.h>

// open(path, flags) without O_CREAT, tried again when a signal interrupts it
// (a read may run in a program whose handlers are not SA_RESTART): the
// descriptor, or -1 with errno set.
int pi_open_retrying(const char *path, int flags);

// Whether an open's errno says that the device is not there at all (an older
// kernel, or no gpiomem driver), rather than that a right to it is missing.
inline bool pi_device_missing(int error) {
  return error == ENOENT || error == ENODEV || error == ENXIO;
}

#endif  // PI_DEVICE_OPEN_H
