// The GPIO window of the Raspberry Pi 5's RP1 I/O chip, as Raspberry Pi OS
// maps it through /dev/gpiomem0: IO bank 0 (a status and a control word per
// line), the registered I/O block (RIO: output, output enable, synchronised
// input) and the pads of bank 0 (input enable, output disable, pulls, drive).
//
// Every block has, above its registers, three atomic aliases: a store there
// XORs, sets or clears the written one bits in the register below, leaving
// the others as they are. Loads of an alias read the register.
//
// The register model only: what the chip drives on each line and what it
// reads from them. The board (board.cpp) decides the lines' levels and keeps
// it under its lock; nothing here is thread-safe or has side effects beyond
// its own words.
#ifndef SIMBOARD_RP1_WINDOW_H
#define SIMBOARD_RP1_WINDOW_H

#include <stdint.h>

namespace simboard {
namespace rp1 {

constexpr uint32_t WINDOW_BYTES = 0x30000;
constexpr int LINE_COUNT = 28;  // GPIO 0 to 27 of bank 0, the header's lines

// Blocks of the window, each 64 KiB apart: registers in the first 4 KiB,
// then the XOR, SET and CLEAR aliases of them, 4 KiB each.
constexpr uint32_t IO_BANK0 = 0x00000;
constexpr uint32_t SYS_RIO = 0x10000;
constexpr uint32_t PADS_BANK0 = 0x20000;
constexpr uint32_t BLOCK_SPAN = 0x10000;
constexpr uint32_t REGISTER_BYTES = 0x1000;
constexpr uint32_t ALIAS_XOR = 0x1000;
constexpr uint32_t ALIAS_SET = 0x2000;
constexpr uint32_t ALIAS_CLEAR = 0x3000;

// IO bank 0: GPIOn_STATUS at 8n, GPIOn_CTRL at 8n + 4.
constexpr uint32_t status_offset(int line) { return IO_BANK0 + 8u * static_cast<uint32_t>(line); }
constexpr uint32_t ctrl_offset(int line) {
  return IO_BANK0 + 8u * static_cast<uint32_t>(line) + 4u;
}

// CTRL fields.
constexpr uint32_t FUNCSEL_MASK = 0x1f;  // bits 4:0
constexpr uint32_t FUNCSEL_SYS_RIO = 5;  // the line is the RIO's
constexpr uint32_t FUNCSEL_NULL = 0x1f;  // no function (power-on)
constexpr unsigned OUTOVER_SHIFT = 12;   // bits 13:12
constexpr unsigned OEOVER_SHIFT = 14;    // bits 15:14
constexpr unsigned INOVER_SHIFT = 16;    // bits 17:16
// Values of the three override fields.
constexpr uint32_t OVERRIDE_NONE = 0;    // the function's (or pad's) signal
constexpr uint32_t OVERRIDE_INVERT = 1;  // its inverse
constexpr uint32_t OVERRIDE_LOW = 2;     // forced 0 (OEOVER: output disabled)
constexpr uint32_t OVERRIDE_HIGH = 3;    // forced 1 (OEOVER: output enabled)

// STATUS bits (read-only) the model keeps up to date.
constexpr uint32_t STATUS_OUT_TO_PAD = 1u << 9;
constexpr uint32_t STATUS_OE_TO_PAD = 1u << 13;
constexpr uint32_t STATUS_IN_FROM_PAD = 1u << 17;
constexpr uint32_t STATUS_IN_TO_PERI = 1u << 19;

// RIO registers: one bit per line.
constexpr uint32_t RIO_OUT = SYS_RIO + 0x0;
constexpr uint32_t RIO_OE = SYS_RIO + 0x4;
constexpr uint32_t RIO_SYNC_IN = SYS_RIO + 0x8;  // read-only

// Pads: VOLTAGE_SELECT at 0, GPIOn at 4 + 4n.
constexpr uint32_t PADS_VOLTAGE_SELECT = PADS_BANK0;
constexpr uint32_t pad_offset(int line) {
  return PADS_BANK0 + 4u + 4u * static_cast<uint32_t>(line);
}
constexpr uint32_t PAD_OUTPUT_DISABLE = 1u << 7;
constexpr uint32_t PAD_INPUT_ENABLE = 1u << 6;
constexpr uint32_t PAD_PULL_UP = 1u << 3;
constexpr uint32_t PAD_PULL_DOWN = 1u << 2;
constexpr uint32_t PAD_SCHMITT = 1u << 1;
// Input enabled, 4 mA drive, pull-down, Schmitt trigger.
constexpr uint32_t PAD_POWER_ON = PAD_INPUT_ENABLE | (1u << 4) | PAD_PULL_DOWN | PAD_SCHMITT;
constexpr uint32_t CTRL_POWER_ON = FUNCSEL_NULL;

// What the chip does to a line.
struct LineDrive {
  bool driven;  // its output driver is on
  bool high;    // the level it drives, when on
};

class Window {
 public:
  // Power-on: every line without function, its pad an input, RIO all 0.
  void reset();

  // The value a 32-bit load at `offset` returns when the lines are at
  // `lineLevels` (bit n: line n is high). Outside the registers: 0.
  uint32_t load(uint32_t offset, uint32_t lineLevels) const;
  // A 32-bit store at `offset`, through an alias when it is one. Read-only
  // registers and the space between them ignore it.
  void store(uint32_t offset, uint32_t value);
  // The register below `offset` takes `value` as it is, as if set up before
  // the code under test ran (no alias meaning).
  void preset(uint32_t offset, uint32_t value);

  LineDrive drive(int line) const;
  // The RIO's synchronised input: what the chip reads from the lines.
  uint32_t input_word(uint32_t lineLevels) const;

  // Whether a load at `offset` reads the input word (an alias of it too).
  static bool reads_input(uint32_t offset);

 private:
  static constexpr unsigned BLOCK_WORDS = REGISTER_BYTES / 4;

  // Output and output enable as the chip hands them to the pad.
  struct Signals {
    bool out;
    bool oe;
  };
  Signals signals(int line) const;
  uint32_t *word_at(uint32_t offset);
  const uint32_t *word_at(uint32_t offset) const;
  bool pad_input(int line, uint32_t lineLevels) const;
  uint32_t status(int line, uint32_t lineLevels) const;

  // The first 4 KiB of each block; what lies above are its aliases.
  uint32_t bank_[BLOCK_WORDS] = {};
  uint32_t rio_[BLOCK_WORDS] = {};
  uint32_t pads_[BLOCK_WORDS] = {};
};

}  // namespace rp1
}  // namespace simboard

#endif
