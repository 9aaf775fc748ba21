/*
 * Which board the library finds itself on, and what it did with the board's
 * GPIO devices: pi_mmio_board, and the words for it. Reading this opens no
 * device. pi_mmio.h includes it; it needs nothing of the register maps but
 * their codes.
 */
#ifndef PI_MMIO_BOARD_H
#define PI_MMIO_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include "common_dht_read.h"
#include "pi_mmio_codes.h"

/* What pi_mmio_board found: the board from the device tree, and the devices
 * that the last init of the board's map which looked at any used
 * (pi_mmio_init; on the Pi 5 family pi_mmio_rp1_init and its /dev/gpiomem0). */
struct pi_mmio_board_info {
  int soc;                          /* PI_MMIO_SOC_* */
  const char *soc_name;             /* "BCM2835" ..., or "unknown" */
  char model[PI_MMIO_MODEL_LENGTH]; /* the tree's model ("Raspberry Pi 4 Model B Rev 1.4"), or "" */
  int refusal;                      /* PI_MMIO_BOARD_* */
  const char *reason;               /* the refusal in words; "" when supported */
  uint64_t peripheral_base;         /* physical, from soc/ranges; 0 when not found */
  uint64_t gpio_address;            /* physical address of the GPIO block; 0 when refused, and on
                                       a BCM2712, whose RP1 window has none of ours */
  const char *device;               /* "/dev/mem", "/dev/gpiomem" or "/dev/gpiomem0": the device
                                       mapped, or whose mapping failed (the last one tried);
                                       null when none was opened */
  int mem_error;     /* errno of opening /dev/mem, or of mapping it when /dev/gpiomem was
                        then tried; 0 when it served or was not tried */
  int gpiomem_error; /* errno of opening /dev/gpiomem (/dev/gpiomem0 on a BCM2712);
                        0 likewise */
  int map_error;     /* errno of the failed mapping; 0 */
  int gpio_block;    /* PI_MMIO_BLOCK_*: the map that serves the board; NONE when refused */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the device tree afresh (opening no device) and fills *board, when
 * not null, with the board and with what the last init did with the
 * devices. Returns PI_MMIO_OK for a board the read supports (pi_mmio_init
 * maps its GPIO block, or on a Pi 5 pi_mmio_rp1_init the RP1's window), else
 * PI_MMIO_UNSUPPORTED_BOARD. */
DHT_EXPORT int pi_mmio_board(struct pi_mmio_board_info *board);

/* The board alone, as messages name it: "Raspberry Pi 4 Model B Rev 1.4
 * (BCM2711)", "a BCM2837 board", "Pine64 RockPro64 (an unknown
 * system-on-chip)", "a machine without a device tree". Writes it into text
 * (size bytes, NUL included; cut short when it does not fit) and returns its
 * whole length, as snprintf does. */
DHT_EXPORT int pi_mmio_board_name(const struct pi_mmio_board_info *board, char *text, size_t size);

/* One line about the board and its devices: the name, then why the board is
 * refused, or where its GPIO is and which device was mapped, or the system's
 * words for each device that could not be opened or mapped. For example
 * "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), GPIO block at 0xFE200000,
 * mapped through /dev/gpiomem". Written and returned as pi_mmio_board_name
 * does. */
DHT_EXPORT int pi_mmio_board_describe(const struct pi_mmio_board_info *board, char *text,
                                      size_t size);

/* The boards the library reads, a line a system-on-chip: "Raspberry Pi 1,
 * Zero, Zero W, CM1 (BCM2835);\n...". Constant text. */
DHT_EXPORT const char *pi_mmio_supported_boards(void);

#ifdef __cplusplus
}
#endif

#endif /* PI_MMIO_BOARD_H */
