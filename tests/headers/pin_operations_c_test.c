/*
 * The inline pin operations as a C caller gets them from pi_mmio.h, on a
 * plain array standing in for the register block. Compiled as C: in C a
 * signed 1 << 31 is undefined, so under UBSan (the sanitize build) pin 31
 * shows whether the masks are unsigned.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pi_mmio.h"

static uint32_t g_words[PI_GPIO_BLOCK_LENGTH / 4];
static int g_failures;

static void expect(int ok, const char *what, int pin) {
  if (!ok) {
    printf("FAIL: %s (pin %d)\n", what, pin);
    g_failures++;
  }
}

int main(void) {
  int pin;
  pi_mmio_gpio = g_words;
  for (pin = 0; pin <= 31; pin++) {
    const unsigned word = (unsigned)pin / 10;
    const unsigned shift = (unsigned)(pin % 10) * 3;
    const uint32_t bit = (uint32_t)1 << pin;
    unsigned other;

    memset(g_words, 0xFF, sizeof g_words);
    pi_mmio_set_input(pin);
    expect(g_words[word] == ~((uint32_t)7 << shift), "input clears the three function bits only",
           pin);
    pi_mmio_set_output(pin);
    expect(g_words[word] == ~((uint32_t)6 << shift), "output leaves 001 and the other bits", pin);
    for (other = 0; other < 6; other++) {
      if (other != word) {
        expect(g_words[other] == 0xFFFFFFFFu, "other function words untouched", pin);
      }
    }

    pi_mmio_set_high(pin);
    expect(g_words[PI_MMIO_GPSET0] == bit, "high writes only the pin's bit to GPSET0", pin);
    pi_mmio_set_low(pin);
    expect(g_words[PI_MMIO_GPCLR0] == bit, "low writes only the pin's bit to GPCLR0", pin);

    g_words[PI_MMIO_GPLEV0] = bit;
    expect(pi_mmio_input(pin) == bit, "input returns the pin's own bit when high", pin);
    g_words[PI_MMIO_GPLEV0] = ~bit;
    expect(pi_mmio_input(pin) == 0, "input is 0 when low, whatever the other pins", pin);
  }

  /* The documented examples: pin 4 works on bits 12 to 14 of word 0, pin 17
   * on bits 21 to 23 of word 1. */
  memset(g_words, 0, sizeof g_words);
  g_words[0] = 0x7u << 12;
  pi_mmio_set_output(4);
  expect(g_words[0] == 0x1u << 12, "pin 4 function bits 12..14 become 001", 4);
  g_words[1] = 0x5u << 21;
  pi_mmio_set_output(17);
  expect(g_words[1] == 0x1u << 21, "pin 17 function bits 21..23 become 001", 17);
  pi_mmio_set_high(4);
  expect(g_words[PI_MMIO_GPSET0] == 0x10, "high on pin 4 writes 0x10", 4);

  return g_failures == 0 ? 0 : 1;
}
