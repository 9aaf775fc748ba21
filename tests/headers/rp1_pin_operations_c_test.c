/*
 * The RP1 pin operations as a C caller gets them from pi_mmio_rp1.h, on a
 * plain array standing in for the window: which words each one writes, with
 * what, for every line of bank 0. A plain array has no aliases, so a write
 * through one shows as the written value at the alias's own word. Compiled
 * as C, so that under UBSan a signed shift shows.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pi_mmio_rp1.h"

static uint32_t g_words[PI_RP1_WINDOW_LENGTH / 4];
static int g_failures;

static void expect(int ok, const char *what, int pin) {
  if (!ok) {
    printf("FAIL: %s (pin %d)\n", what, pin);
    g_failures++;
  }
}

/* Word index of a byte offset. */
static unsigned at(unsigned offset) { return offset / 4; }

/* Whether every word but the listed ones still holds the fill pattern. */
static int others_untouched(const unsigned *changed, unsigned count) {
  unsigned i, k;
  for (i = 0; i < sizeof g_words / sizeof g_words[0]; i++) {
    int listed = 0;
    for (k = 0; k < count; k++) {
      listed = listed || changed[k] == i;
    }
    if (!listed && g_words[i] != 0xA5A5A5A5u) {
      return 0;
    }
  }
  return 1;
}

int main(void) {
  int pin;
  pi_mmio_rp1 = g_words;
  for (pin = 0; pin < PI_RP1_LINE_COUNT; pin++) {
    const uint32_t bit = (uint32_t)1 << pin;
    const unsigned ctrl = at(0x00000 + 8u * (unsigned)pin + 4);
    const unsigned pad = at(0x20000 + 4 + 4u * (unsigned)pin);
    const unsigned outSet = at(0x12000), outClear = at(0x13000);
    const unsigned oeSet = at(0x12004), oeClear = at(0x13004);
    const unsigned syncIn = at(0x10008);

    memset(g_words, 0xA5, sizeof g_words);
    pi_mmio_rp1_set_output(pin);
    {
      const unsigned changed[] = {ctrl, pad, oeSet, oeClear};
      expect(g_words[oeClear] == bit && g_words[oeSet] == bit, "output enable cleared, then set",
             pin);
      expect(g_words[pad] == ((0xA5A5A5A5u & ~0x80u) | 0x40u),
             "pad: output disable off, input on, the rest kept", pin);
      expect(g_words[ctrl] == ((0xA5A5A5A5u & ~0x3F01Fu) | 5u),
             "control: function SYS_RIO, overrides off, the rest kept", pin);
      expect(others_untouched(changed, 4), "no other word", pin);
    }

    memset(g_words, 0xA5, sizeof g_words);
    pi_mmio_rp1_set_high(pin);
    pi_mmio_rp1_set_low(pin);
    pi_mmio_rp1_set_input(pin);
    {
      const unsigned changed[] = {outSet, outClear, oeClear};
      expect(g_words[outSet] == bit, "high sets the line's output bit", pin);
      expect(g_words[outClear] == bit, "low clears it", pin);
      expect(g_words[oeClear] == bit, "input clears the line's output enable", pin);
      expect(others_untouched(changed, 3), "no other word", pin);
    }

    g_words[syncIn] = bit;
    expect(pi_mmio_rp1_input(pin) == bit, "input returns the line's own bit when high", pin);
    g_words[syncIn] = ~bit;
    expect(pi_mmio_rp1_input(pin) == 0, "input is 0 when low, whatever the other lines", pin);
  }
  return g_failures == 0 ? 0 : 1;
}
