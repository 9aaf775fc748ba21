// Which Raspberry Pi this is, and where its GPIO block sits, from the device
// tree the kernel exposes. Internal to the library: the maps' inits map what
// this finds, the read picks its map by the record's chip, pi_mmio_board
// reports it. The chips and their facts are the rows of pi_chips.h.
//
// Only the device tree counts: /proc/cpuinfo and the machine name describe
// the kernel (a 32-bit system on a Pi 4 runs a 64-bit kernel), not the chip.
#ifndef PI_BOARD_H
#define PI_BOARD_H

#include <stdint.h>

#include "pi_chips.h"
#include "pi_mmio_codes.h"

struct PiBoard {
  const PiChip *chip;       // the row of the chip the tree names; null when none
  int refusal;              // PI_MMIO_BOARD_*: SUPPORTED when the chip's map may map it
  uint64_t peripheralBase;  // physical, from soc/ranges; 0 when not found
  uint64_t gpioAddress;     // peripheralBase + PI_GPIO_BLOCK_OFFSET; 0 when refused, and on
                            // a chip whose GPIO is not in its peripherals (the RP1's)
  char model[PI_MMIO_MODEL_LENGTH];  // the tree's model, NUL-terminated, or ""

  // The map that serves the board, decided here once: PI_MMIO_BLOCK_NONE
  // for a refused board.
  int block() const {
    return refusal == PI_MMIO_BOARD_SUPPORTED ? chip->gpioBlock : PI_MMIO_BLOCK_NONE;
  }
};

// Reads the tree with plain open/read/close into stack buffers. Opens no
// device; never fails, a board that cannot be placed is refused.
void pi_board_detect(PiBoard *board);

// What a PI_MMIO_BOARD_* refusal means, in words; "" for SUPPORTED.
const char *pi_board_refusal_reason(int refusal);

#endif  // PI_BOARD_H
