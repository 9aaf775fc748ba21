// What the RP1 window's init did with its device, for pi_mmio_board.
// Internal to the library.
#ifndef PI_DEVICE_USE_H
#define PI_DEVICE_USE_H

#include <stdint.h>

struct PiDeviceUse {
  const char *device;  // the device mapped, or whose mapping failed; null when none opened
  int openError;       // errno of the failed open; 0
  int mapError;        // errno of the failed mapping; 0
};

// The last pi_mmio_rp1_init that looked at /dev/gpiomem0.
PiDeviceUse pi_mmio_rp1_device_use();

// What the inits mapped themselves: the board's own block and window (null
// before), as opposed to one a caller put into pi_mmio_gpio or pi_mmio_rp1.
volatile uint32_t *pi_mmio_own_block();
volatile uint32_t *pi_mmio_rp1_own_window();

#endif  // PI_DEVICE_USE_H
