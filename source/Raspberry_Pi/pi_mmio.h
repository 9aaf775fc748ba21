/*
 * The GPIO register block of a Raspberry Pi 1 to 4 (BCM2835, BCM2836,
 * BCM2837, BCM2711: the same register words, at a base that differs by
 * system-on-chip), mapped into the process through /dev/mem or, without
 * root, /dev/gpiomem; and the pin operations the DHT read works its pin with.
 *
 * The pin operations are inline so that the level poll in the read's timing
 * loop is a single volatile load and a mask. They assume pi_mmio_init has
 * succeeded and a pin of bank 0 (0 to 31); the read checks the pin first.
 */
#ifndef PI_MMIO_H
#define PI_MMIO_H

#include <stdint.h>

#include "common_dht_read.h"

/* Physical address of the GPIO block on the BCM2835 (Pi 1, Zero), and the
 * length mapped on every board. Elsewhere the address is the peripheral base
 * that the device tree gives plus PI_GPIO_BLOCK_OFFSET. */
enum {
  PI_GPIO_BLOCK_ADDRESS = 0x20200000,
  PI_GPIO_BLOCK_OFFSET = 0x200000,
  PI_GPIO_BLOCK_LENGTH = 4096
};

/* Results of pi_mmio_init. */
enum {
  PI_MMIO_OK = 0,
  PI_MMIO_OPEN_FAILED = -1,      /* neither /dev/mem nor /dev/gpiomem could be opened */
  PI_MMIO_MAP_FAILED = -2,       /* a device opened, but mapping the block failed (through
                                    /dev/gpiomem too where it was tried after /dev/mem) */
  PI_MMIO_UNSUPPORTED_BOARD = -3 /* not a board this map serves: no device was opened (and for
                                    pi_mmio_rp1_init: no /dev/gpiomem0 on this Pi 5) */
};

/* The system-on-chip that the device tree names (its number). */
enum {
  PI_MMIO_SOC_UNKNOWN = 0,
  PI_MMIO_SOC_BCM2835 = 2835, /* Pi 1, Zero, Zero W, CM1 */
  PI_MMIO_SOC_BCM2836 = 2836, /* Pi 2 */
  PI_MMIO_SOC_BCM2837 = 2837, /* Pi 3, 3+, Zero 2 W, CM3, later Pi 2 */
  PI_MMIO_SOC_BCM2711 = 2711, /* Pi 4, 400, CM4 */
  PI_MMIO_SOC_BCM2712 = 2712  /* Pi 5, 500, CM5: the header's GPIO is in the RP1 chip
                                 (pi_mmio_rp1.h); pi_mmio_init maps nothing there */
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

/* What pi_mmio_board found: the board from the device tree, and the devices
 * that the last pi_mmio_init which looked at any used; on a BCM2712 (the Pi 5
 * family) the last pi_mmio_rp1_init's /dev/gpiomem0 instead. */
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
};

/* Word indices of the registers used, from the start of the block. */
enum {
  PI_MMIO_GPFSEL0 = 0, /* function select, words 0 to 5, ten pins a word */
  PI_MMIO_GPSET0 = 7,  /* writing 1 bits drives those pins high */
  PI_MMIO_GPCLR0 = 10, /* writing 1 bits drives those pins low */
  PI_MMIO_GPLEV0 = 13  /* present level of pins 0 to 31 */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Start of the mapped block; null until the first successful pi_mmio_init,
 * then fixed for the life of the process. */
DHT_EXPORT extern volatile uint32_t *pi_mmio_gpio;

/* Maps the block once: PI_MMIO_OK (now or earlier), PI_MMIO_UNSUPPORTED_BOARD,
 * PI_MMIO_OPEN_FAILED or PI_MMIO_MAP_FAILED. Once the pointer is set (here or
 * by the caller) it returns PI_MMIO_OK at once, looking at nothing. Before
 * any device it reads the device tree; a Pi 5 is refused (the pin operations
 * below cannot work on its RP1: see pi_mmio_rp1.h). On a Pi 1 to 4 it opens
 * /dev/mem and maps the block at its physical address, or, where /dev/mem
 * cannot be opened or mapped (a strict /dev/mem), /dev/gpiomem at offset 0
 * (that device is the GPIO block). A failure leaves the pointer null; the
 * next call tries again. Any number of threads may call it at once: one of
 * them maps the block, the others wait and find it mapped; the pointer is
 * published with release ordering. */
DHT_EXPORT int pi_mmio_init(void);

/* Reads the device tree afresh (opening no device) and fills *board, when
 * not null, with the board and with what the last init did with the
 * devices. Returns PI_MMIO_OK for a board the read supports (pi_mmio_init
 * maps its GPIO block, or on a Pi 5 pi_mmio_rp1_init the RP1's window), else
 * PI_MMIO_UNSUPPORTED_BOARD. */
DHT_EXPORT int pi_mmio_board(struct pi_mmio_board_info *board);

#ifdef __cplusplus
}
#endif

/* Function bits of the pin to 000 (input). */
static inline void pi_mmio_set_input(const int gpio_number) {
  pi_mmio_gpio[PI_MMIO_GPFSEL0 + gpio_number / 10] &= ~(7u << ((gpio_number % 10) * 3));
}

/* Function bits of the pin to 001 (output): cleared first, then set, as two
 * read-modify-write cycles on the word. */
static inline void pi_mmio_set_output(const int gpio_number) {
  pi_mmio_set_input(gpio_number);
  pi_mmio_gpio[PI_MMIO_GPFSEL0 + gpio_number / 10] |= 1u << ((gpio_number % 10) * 3);
}

/* Drives the pin high: a plain write, the other bits of GPSET0 do nothing. */
static inline void pi_mmio_set_high(const int gpio_number) {
  pi_mmio_gpio[PI_MMIO_GPSET0] = 1u << gpio_number;
}

/* Drives the pin low: a plain write, the other bits of GPCLR0 do nothing. */
static inline void pi_mmio_set_low(const int gpio_number) {
  pi_mmio_gpio[PI_MMIO_GPCLR0] = 1u << gpio_number;
}

/* The pin's bit of the level register: non-zero (the bit itself) when high. */
static inline uint32_t pi_mmio_input(const int gpio_number) {
  return pi_mmio_gpio[PI_MMIO_GPLEV0] & (1u << gpio_number);
}

#endif /* PI_MMIO_H */
