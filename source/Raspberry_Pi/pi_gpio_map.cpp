// The choice of the map that the read goes through, made once per process
// by the board record (pi_board.h).

#include "pi_maps.h"
#include "pi_mmio.h"
#include "pi_mmio_rp1.h"

int pi_gpio_map() {
  // Another thread's map may be setting them: read as it publishes them.
  if (__atomic_load_n(&pi_mmio_gpio, __ATOMIC_ACQUIRE) != nullptr) {
    return PI_MMIO_BLOCK_BCM;
  }
  if (__atomic_load_n(&pi_mmio_rp1, __ATOMIC_ACQUIRE) != nullptr) {
    return PI_MMIO_BLOCK_RP1;
  }
  PiBoard board;
  pi_board_detect(&board);
  if (board.block() == PI_MMIO_BLOCK_RP1) {
    return pi_mmio_rp1_map(board) == PI_MMIO_OK ? PI_MMIO_BLOCK_RP1 : PI_MMIO_BLOCK_NONE;
  }
  // A refused board too: the BCM map says it opened nothing.
  return pi_mmio_map(board) == PI_MMIO_OK ? PI_MMIO_BLOCK_BCM : PI_MMIO_BLOCK_NONE;
}
