// The systems-on-chip of the Raspberry Pis this library reads, one row each:
// every fact about a chip that detection, the maps and the messages need.
// Adding a chip is adding its row here. Internal to the library (and its
// tests, which run the detection over every row).
#ifndef PI_CHIPS_H
#define PI_CHIPS_H

#include <stddef.h>
#include <stdint.h>

#include "pi_mmio_codes.h"

struct PiChip {
  int soc;           // PI_MMIO_SOC_*
  const char *name;  // "BCM2835": in messages and the list of boards
  // The boards built on it, for the list of supported boards.
  const char *boards;
  // The names of the chip in the device tree's root "compatible" list: the
  // upstream kernel's, then the older downstream kernels' (null: none).
  const char *compatible[2];
  // Where its soc/ranges may put the peripherals (physical; 0: no other),
  // and how many cells a parent address takes there (#address-cells of the
  // root). A chip whose GPIO is not in its own peripherals has neither.
  uint64_t peripheralBases[2];
  unsigned parentCells;
  int gpioBlock;           // PI_MMIO_BLOCK_*: the register model of its header's lines
  const char *gpioDevice;  // the kernel's device for that block, which group gpio may open
};

// Physical peripheral bases (BCM2835 ARM Peripherals, BCM2711 ARM
// Peripherals): 0x20000000 on the BCM2835, 0x3F000000 on the BCM2836/7,
// 0xFE000000 on the BCM2711 in its low peripheral mode, 0x4_7E000000 when
// the firmware puts it in the high mode (arm_peri_high, the highperi
// overlay). The BCM2712's header lines are the RP1's, reached through
// /dev/gpiomem0 at no physical address of ours: nothing to place.
inline constexpr PiChip PI_CHIPS[] = {
    {PI_MMIO_SOC_BCM2835,
     "BCM2835",
     "Raspberry Pi 1, Zero, Zero W, CM1",
     {"brcm,bcm2835", "brcm,bcm2708"},
     {0x20000000u, 0},
     1,
     PI_MMIO_BLOCK_BCM,
     "/dev/gpiomem"},
    {PI_MMIO_SOC_BCM2836,
     "BCM2836",
     "Pi 2",
     {"brcm,bcm2836", "brcm,bcm2709"},
     {0x3F000000u, 0},
     1,
     PI_MMIO_BLOCK_BCM,
     "/dev/gpiomem"},
    {PI_MMIO_SOC_BCM2837,
     "BCM2837",
     "Pi 3, 3+, Zero 2 W, CM3, later Pi 2",
     {"brcm,bcm2837", "brcm,bcm2710"},
     {0x3F000000u, 0},
     1,
     PI_MMIO_BLOCK_BCM,
     "/dev/gpiomem"},
    {PI_MMIO_SOC_BCM2711,
     "BCM2711",
     "Pi 4, 400, CM4",
     {"brcm,bcm2711", "brcm,bcm2838"},
     {0xFE000000u, 0x47E000000ull},
     2,
     PI_MMIO_BLOCK_BCM,
     "/dev/gpiomem"},
    {PI_MMIO_SOC_BCM2712,
     "BCM2712",
     "Pi 5, 500, CM5",
     {"brcm,bcm2712", nullptr},
     {0, 0},
     0,
     PI_MMIO_BLOCK_RP1,
     "/dev/gpiomem0"},
};

inline constexpr size_t PI_CHIP_COUNT = sizeof PI_CHIPS / sizeof PI_CHIPS[0];

// The row of a PI_MMIO_SOC_* code; null for PI_MMIO_SOC_UNKNOWN and any
// other code.
constexpr const PiChip *pi_chip_of(int soc) {
  for (const PiChip &chip : PI_CHIPS) {
    if (chip.soc == soc) {
      return &chip;
    }
  }
  return nullptr;
}

// How messages say where a chip's GPIO is when it is the RP1's.
inline constexpr const char *PI_RP1_GPIO_WORDS = "GPIO in the RP1 chip";

// Texts made from the table when the library is compiled: constant data, no
// code runs for them. A writer adds its text to the sink and returns its
// length; a sink that only counts writes nothing.
struct PiTextSink {
  char *out;
  bool writes;
  size_t length;
  constexpr void add(const char *text) {
    for (; *text != '\0'; ++text, ++length) {
      if (writes) {
        out[length] = *text;
      }
    }
  }
};

using PiTextWriter = size_t (*)(PiTextSink &);

constexpr size_t pi_text_length(PiTextWriter write) {
  PiTextSink counter = {nullptr, false, 0};
  return write(counter);
}

template <PiTextWriter WRITE>
struct PiChipText {
  char text[pi_text_length(WRITE) + 1];
  constexpr PiChipText() : text{} {
    PiTextSink sink = {text, true, 0};
    WRITE(sink);
  }
};

// "BCM2835, BCM2836, ...".
constexpr size_t pi_write_chip_names(PiTextSink &sink) {
  for (const PiChip &chip : PI_CHIPS) {
    sink.add(sink.length == 0 ? "" : ", ");
    sink.add(chip.name);
  }
  return sink.length;
}

// "Raspberry Pi 1, Zero, Zero W, CM1 (BCM2835);\nPi 2 (BCM2836);\n...
// Pi 5, 500, CM5 (BCM2712, GPIO in the RP1 chip).": a line a chip.
constexpr size_t pi_write_supported_boards(PiTextSink &sink) {
  for (const PiChip &chip : PI_CHIPS) {
    sink.add(sink.length == 0 ? "" : ";\n");
    sink.add(chip.boards);
    sink.add(" (");
    sink.add(chip.name);
    if (chip.gpioBlock == PI_MMIO_BLOCK_RP1) {
      sink.add(", ");
      sink.add(PI_RP1_GPIO_WORDS);
    }
    sink.add(")");
  }
  sink.add(".");
  return sink.length;
}

inline constexpr PiChipText<pi_write_chip_names> PI_CHIP_NAMES;
inline constexpr PiChipText<pi_write_supported_boards> PI_SUPPORTED_BOARDS;

#endif  // PI_CHIPS_H
