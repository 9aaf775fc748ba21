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
#include "pi_mmio_board.h"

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
