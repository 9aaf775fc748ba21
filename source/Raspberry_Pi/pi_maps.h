// The maps' entries inside the library: each map made for a board already
// detected, the choice of the map for the read, and what each init did with
// its devices, for pi_mmio_board.
#ifndef PI_MAPS_H
#define PI_MAPS_H

#include "pi_board.h"

struct PiDeviceUse {
  const char *device;  // the device mapped, or whose mapping failed; null when none opened
  int memError;        // errno of opening /dev/mem, or of mapping it when the chip's own
                       // device was then tried; 0 (the RP1's map never tries it)
  int gpiomemError;    // errno of opening the chip's own GPIO device; 0
  int mapError;        // errno of the failed mapping; 0
};

// Map the block of a board that pi_board_detect found, as pi_mmio_init and
// pi_mmio_rp1_init do after detecting it: a PI_MMIO_* result, and
// PI_MMIO_UNSUPPORTED_BOARD with nothing opened unless the board's block()
// is theirs. PI_MMIO_OK at once when another thread has mapped it
// meanwhile: one mapping, however many threads call at once.
int pi_mmio_map(const PiBoard &board);
int pi_mmio_rp1_map(const PiBoard &board);

// The map the read goes through, mapped now if need be: PI_MMIO_BLOCK_BCM
// (pi_mmio_gpio), PI_MMIO_BLOCK_RP1 (pi_mmio_rp1), or PI_MMIO_BLOCK_NONE
// when none could be mapped. A block that the caller put into pi_mmio_gpio
// is a BCM block, whatever the board; then one in pi_mmio_rp1; else the
// board's own, its tree read once.
int pi_gpio_map();

// What the last init that looked at the devices did with them: pi_mmio_init
// with /dev/mem and /dev/gpiomem, pi_mmio_rp1_init with /dev/gpiomem0.
PiDeviceUse pi_mmio_device_use();
PiDeviceUse pi_mmio_rp1_device_use();

// What the maps made themselves: the board's own block and window (null
// before), as opposed to one a caller put into pi_mmio_gpio or pi_mmio_rp1.
volatile uint32_t *pi_mmio_own_block();
volatile uint32_t *pi_mmio_rp1_own_window();

// /dev/mem, which root maps the BCM block through at its physical address.
constexpr const char *PI_DEV_MEM = "/dev/mem";

// Where the board lock of a map's own block is taken (pi_board_lock.h): the
// chip's GPIO device, which every reader of that block may open, whichever
// device mapped it; where that node is not there at all (a kernel without
// the gpiomem driver), `withoutDevice` (null: nothing else). Both null
// before the map is made.
struct PiLockNode {
  const char *device;
  const char *withoutDevice;
};
PiLockNode pi_mmio_lock_node();      // the chip's /dev/gpiomem, else /dev/mem
PiLockNode pi_mmio_rp1_lock_node();  // /dev/gpiomem0 alone

#endif  // PI_MAPS_H
