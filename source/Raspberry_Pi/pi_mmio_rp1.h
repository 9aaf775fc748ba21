/*
 * The GPIO window of the RP1 I/O chip of the Raspberry Pi 5 family (Pi 5,
 * Pi 500, CM5), mapped into the process through /dev/gpiomem0; and the pin
 * operations the DHT read works its pin with there.
 *
 * The window holds three blocks of the RP1 (RP1 peripherals datasheet):
 * IO bank 0 (a status and a control word per line), the registered I/O
 * block RIO (output, output enable and synchronised input, a bit per line)
 * and the pads of bank 0 (input enable, output disable, pulls, drive per
 * line). Each block has atomic aliases above its registers: a write there
 * XORs, sets or clears the written one bits and leaves the others alone, so
 * the RIO words, which every line shares, are never read-modify-written.
 *
 * Like those of pi_mmio.h, the pin operations are inline so that the poll
 * in the read's timing loop is one volatile load and a mask. They assume
 * pi_mmio_rp1_init has succeeded and a line of bank 0 (0 to 27); the read
 * checks the pin first.
 */
#ifndef PI_MMIO_RP1_H
#define PI_MMIO_RP1_H

#include <stdint.h>

#include "common_dht_read.h"
#include "pi_mmio_codes.h"

/* Length of the window that /dev/gpiomem0 maps at offset 0 (RP1 addresses
 * 0x400d0000 to 0x400fffff), and the lines of bank 0: the header's GPIO 0
 * to 27. */
enum { PI_RP1_WINDOW_LENGTH = 0x30000, PI_RP1_LINE_COUNT = 28 };

/* Byte offsets in the window: the blocks, and the aliases of a register
 * from the register's own address. */
enum {
  PI_RP1_IO_BANK0 = 0x00000,
  PI_RP1_SYS_RIO = 0x10000,
  PI_RP1_PADS_BANK0 = 0x20000,
  PI_RP1_ALIAS_XOR = 0x1000,
  PI_RP1_ALIAS_SET = 0x2000,
  PI_RP1_ALIAS_CLEAR = 0x3000
};

/* Registers, by byte offset in their block. */
enum {
  PI_RP1_GPIO_STATUS = 0x0, /* IO bank 0: line n's status at 8n, */
  PI_RP1_GPIO_CTRL = 0x4,   /* its control word at 8n + 4 */
  PI_RP1_RIO_OUT = 0x0,     /* RIO: output levels */
  PI_RP1_RIO_OE = 0x4,      /* output enables */
  PI_RP1_RIO_SYNC_IN = 0x8, /* the lines' levels, synchronised */
  PI_RP1_PADS_GPIO0 = 0x4   /* pads: line n's word at 4 + 4n (VOLTAGE_SELECT at 0) */
};

/* Fields of a control word. The three overrides are 0 when the line follows
 * its function; FUNCSEL 0x1f is no function at all. */
enum {
  PI_RP1_CTRL_FUNCSEL = 0x1f,
  PI_RP1_CTRL_FUNCSEL_SYS_RIO = 5,
  PI_RP1_CTRL_OUTOVER = 3 << 12,
  PI_RP1_CTRL_OEOVER = 3 << 14,
  PI_RP1_CTRL_INOVER = 3 << 16
};

/* Bits of a pad word. */
enum {
  PI_RP1_PAD_OUTPUT_DISABLE = 1 << 7, /* wins over any output enable */
  PI_RP1_PAD_INPUT_ENABLE = 1 << 6    /* clear, the chip reads the line as 0 */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Start of the mapped window; null until the first successful
 * pi_mmio_rp1_init, then fixed for the life of the process. */
DHT_EXPORT extern volatile uint32_t *pi_mmio_rp1;

/* Maps the window once: PI_MMIO_OK (now or earlier), PI_MMIO_UNSUPPORTED_BOARD
 * (the device tree names no BCM2712, or there is no /dev/gpiomem0: nothing
 * else reaches the RP1), PI_MMIO_OPEN_FAILED (no right to /dev/gpiomem0: group
 * gpio) or PI_MMIO_MAP_FAILED. Once the pointer is set (here or by the
 * caller) it returns PI_MMIO_OK at once, looking at nothing. A failure leaves
 * the pointer null; the next call tries again. Like pi_mmio_init, safe to
 * call from any number of threads at once: one mapping. */
DHT_EXPORT int pi_mmio_rp1_init(void);

#ifdef __cplusplus
}
#endif

/* Word indices in the window. */
static inline unsigned pi_mmio_rp1_ctrl_word(const int gpio_number) {
  return (PI_RP1_IO_BANK0 + 8u * (unsigned)gpio_number + PI_RP1_GPIO_CTRL) / 4;
}

static inline unsigned pi_mmio_rp1_pad_word(const int gpio_number) {
  return (PI_RP1_PADS_BANK0 + PI_RP1_PADS_GPIO0 + 4u * (unsigned)gpio_number) / 4;
}

static inline unsigned pi_mmio_rp1_rio_word(const unsigned reg, const unsigned alias) {
  return (PI_RP1_SYS_RIO + alias + reg) / 4;
}

/* The line becomes the RIO's, its output enable still off: pad input on and
 * output disable off (pulls and drive kept), function SYS_RIO with every
 * override back to the function's signal (a line left without a function
 * may have its output forced off there), then the RIO's output enable on. Each
 * per-line word is written once, with the new value; the RIO's bit through
 * the set and clear aliases. */
static inline void pi_mmio_rp1_set_output(const int gpio_number) {
  const uint32_t bit = (uint32_t)1 << gpio_number;
  const unsigned pad = pi_mmio_rp1_pad_word(gpio_number);
  const unsigned ctrl = pi_mmio_rp1_ctrl_word(gpio_number);
  pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OE, PI_RP1_ALIAS_CLEAR)] = bit;
  pi_mmio_rp1[pad] =
      (pi_mmio_rp1[pad] & ~(uint32_t)PI_RP1_PAD_OUTPUT_DISABLE) | (uint32_t)PI_RP1_PAD_INPUT_ENABLE;
  pi_mmio_rp1[ctrl] = (pi_mmio_rp1[ctrl] & ~(uint32_t)(PI_RP1_CTRL_FUNCSEL | PI_RP1_CTRL_OUTOVER |
                                                       PI_RP1_CTRL_OEOVER | PI_RP1_CTRL_INOVER)) |
                      (uint32_t)PI_RP1_CTRL_FUNCSEL_SYS_RIO;
  pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OE, PI_RP1_ALIAS_SET)] = bit;
}

/* Lets go of the line: the RIO's output enable off. */
static inline void pi_mmio_rp1_set_input(const int gpio_number) {
  pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OE, PI_RP1_ALIAS_CLEAR)] = (uint32_t)1 << gpio_number;
}

static inline void pi_mmio_rp1_set_high(const int gpio_number) {
  pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OUT, PI_RP1_ALIAS_SET)] = (uint32_t)1 << gpio_number;
}

static inline void pi_mmio_rp1_set_low(const int gpio_number) {
  pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OUT, PI_RP1_ALIAS_CLEAR)] = (uint32_t)1
                                                                          << gpio_number;
}

/* Writes to the RP1 cross PCIe as posted writes: the processor goes on
 * before they arrive. A load from the chip returns only after every earlier
 * write to it has landed, so after this the line is what was written. */
static inline void pi_mmio_rp1_wait_for_writes(void) {
  (void)pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_OE, 0)];
}

/* The line's bit of the synchronised input: non-zero (the bit itself) when
 * high. */
static inline uint32_t pi_mmio_rp1_input(const int gpio_number) {
  return pi_mmio_rp1[pi_mmio_rp1_rio_word(PI_RP1_RIO_SYNC_IN, 0)] & ((uint32_t)1 << gpio_number);
}

#endif /* PI_MMIO_RP1_H */
