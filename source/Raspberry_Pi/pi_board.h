// Which Raspberry Pi this is, and where its GPIO block sits, from the device
// tree the kernel exposes. Internal to the library: pi_mmio_init maps what
// this finds (pi_mmio_rp1_init on a BCM2712), pi_mmio_board reports it. A
// backend for another register model plugs in by the system-on-chip kind
// this returns.
//
// Only the device tree counts: /proc/cpuinfo and the machine name describe
// the kernel (a 32-bit system on a Pi 4 runs a 64-bit kernel), not the chip.
#ifndef PI_BOARD_H
#define PI_BOARD_H

#include <stdint.h>

#include "pi_mmio.h"

struct PiBoard {
  int soc;                  // PI_MMIO_SOC_*
  int refusal;              // PI_MMIO_BOARD_*: SUPPORTED when pi_mmio_init may map it
  uint64_t peripheralBase;  // physical, from soc/ranges; 0 when not found
  uint64_t gpioAddress;     // peripheralBase + PI_GPIO_BLOCK_OFFSET; 0 when refused, and on
                            // a BCM2712 (its header's GPIO is in the RP1)
  char model[PI_MMIO_MODEL_LENGTH];  // the tree's model, NUL-terminated, or ""
};

// Reads the tree with plain open/read/close into stack buffers. Opens no
// device; never fails, a board that cannot be placed is refused.
void pi_board_detect(PiBoard *board);

// "BCM2835" ..., "unknown".
const char *pi_board_soc_name(int soc);

// What a PI_MMIO_BOARD_* refusal means, in words; "" for SUPPORTED.
const char *pi_board_refusal_reason(int refusal);

#endif  // PI_BOARD_H
