// What the RP1 window's init did with its device, for pi_mmio_board.
// Internal to the library.
#ifndef PI_DEVICE_USE_H
#define PI_DEVICE_USE_H

struct PiDeviceUse {
  const char *device;  // the device mapped, or whose mapping failed; null when none opened
  int openError;       // errno of the failed open; 0
  int mapError;        // errno of the failed mapping; 0
};

// The last pi_mmio_rp1_init that looked at /dev/gpiomem0.
PiDeviceUse pi_mmio_rp1_device_use();

#endif  // PI_DEVICE_USE_H
