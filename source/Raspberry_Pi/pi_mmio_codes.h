/*
 * The numbers that the register maps and the board share: the maps' results,
 * the chips and their kinds of GPIO block, where the BCM GPIO block sits,
 * and why a board is refused. Plain C, nothing else.
 */
#ifndef PI_MMIO_CODES_H
#define PI_MMIO_CODES_H

/* Results of the maps' inits (pi_mmio_init, pi_mmio_rp1_init) and of
 * pi_mmio_board. */
enum {
  PI_MMIO_OK = 0,
  PI_MMIO_OPEN_FAILED = -1,      /* neither /dev/mem nor /dev/gpiomem could be opened */
  PI_MMIO_MAP_FAILED = -2,       /* a device opened, but mapping the block failed (through
                                    /dev/gpiomem too where it was tried after /dev/mem) */
  PI_MMIO_UNSUPPORTED_BOARD = -3 /* not a board this map serves: no device was opened (and for
                                    pi_mmio_rp1_init: no /dev/gpiomem0 on this Pi 5) */
};

/* The system-on-chip that the device tree names (its number). Which boards
 * each is in, and what the library knows of it: pi_mmio_supported_boards. */
enum {
  PI_MMIO_SOC_UNKNOWN = 0,
  PI_MMIO_SOC_BCM2835 = 2835,
  PI_MMIO_SOC_BCM2836 = 2836,
  PI_MMIO_SOC_BCM2837 = 2837,
  PI_MMIO_SOC_BCM2711 = 2711,
  PI_MMIO_SOC_BCM2712 = 2712 /* the Pi 5 family: the header's GPIO is in the RP1 chip */
};

/* The register model of a chip's header lines, and so the map that serves
 * them. */
enum {
  PI_MMIO_BLOCK_NONE = 0, /* no chip of ours */
  PI_MMIO_BLOCK_BCM = 1,  /* the BCM GPIO block: pi_mmio_init, pi_mmio.h */
  PI_MMIO_BLOCK_RP1 = 2   /* the RP1's window: pi_mmio_rp1_init, pi_mmio_rp1.h */
};

/* Why a board is not mapped (PI_MMIO_BOARD_SUPPORTED when it is). */
enum {
  PI_MMIO_BOARD_SUPPORTED = 0,
  PI_MMIO_BOARD_NO_DEVICE_TREE = 1, /* no readable /proc/device-tree/compatible */
  PI_MMIO_BOARD_UNKNOWN_SOC = 2,    /* the tree names none of the chips above */
  PI_MMIO_BOARD_BAD_RANGES = 3,     /* soc/ranges missing, short or malformed */
  PI_MMIO_BOARD_UNEXPECTED_BASE = 4 /* soc/ranges disagrees with the chip's peripheral base */
};

enum { PI_MMIO_MODEL_LENGTH = 80 };

/* Physical address of the BCM GPIO block on the BCM2835 (Pi 1, Zero), and the
 * length mapped on every board. Elsewhere the address is the peripheral base
 * that the device tree gives plus PI_GPIO_BLOCK_OFFSET. */
enum {
  PI_GPIO_BLOCK_ADDRESS = 0x20200000,
  PI_GPIO_BLOCK_OFFSET = 0x200000,
  PI_GPIO_BLOCK_LENGTH = 4096
};

#endif /* PI_MMIO_CODES_H */
