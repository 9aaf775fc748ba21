/*
 * Works out what loads of the window return and what stores change, from three arrays of register
 * words and line levels the caller passes in. Status and input words are computed at each load, so
 * store() drops writes to them. Control and RIO words flow outwards through signals() to drive(),
 * while levels flow inwards through pad_input() and input_word(). The arrays start at zero, so
 * reset() must run before the power-on values apply.
 */
#include "rp1_window.h"

namespace simboard {
namespace rp1 {

namespace {

constexpr uint32_t LINE_MASK = (1u << LINE_COUNT) - 1;
constexpr uint32_t ALIAS_MASK = 0x3000;
// Offsets within a block past the last alias hold nothing.
constexpr uint32_t BLOCK_USED_BYTES = 0x4000;

// Each override field is two bits wide: a ctrl of 0x2000 shifted by 12 gives 2, OVERRIDE_LOW.
uint32_t field(uint32_t ctrl, unsigned shift) { return (ctrl >> shift) & 3u; }

// An override field applied to a signal of the line.
bool overridden(uint32_t override, bool signal) {
  switch (override) {
    case OVERRIDE_INVERT:
      return !signal;
    case OVERRIDE_LOW:
      return false;
    case OVERRIDE_HIGH:
      return true;
    default:
      return signal;
  }
}

bool is_status(uint32_t registerOffset) {
  return registerOffset < 8u * LINE_COUNT && registerOffset % 8 == 0;
}

}  // namespace

void Window::reset() {
  for (uint32_t &word : bank_) {
    word = 0;
  }
  for (uint32_t &word : rio_) {
    word = 0;
  }
  for (uint32_t &word : pads_) {
    word = 0;
  }
  for (int line = 0; line < LINE_COUNT; ++line) {
    bank_[(ctrl_offset(line) - IO_BANK0) / 4] = CTRL_POWER_ON;
    pads_[(pad_offset(line) - PADS_BANK0) / 4] = PAD_POWER_ON;
  }
}

// % binds tighter than &, so 0x12004 becomes 0x2004 within its block, then register offset 4:
// rio_[1]. Callers check the window's bounds before they dereference the result, as a block number
// above 2 gives null.
uint32_t *Window::word_at(uint32_t offset) {
  const uint32_t registerOffset = offset % BLOCK_SPAN & (REGISTER_BYTES - 1);
  switch (offset / BLOCK_SPAN) {
    case IO_BANK0 / BLOCK_SPAN:
      return &bank_[registerOffset / 4];
    case SYS_RIO / BLOCK_SPAN:
      return &rio_[registerOffset / 4];
    case PADS_BANK0 / BLOCK_SPAN:
      return &pads_[registerOffset / 4];
    default:
      return nullptr;
  }
}

const uint32_t *Window::word_at(uint32_t offset) const {
  return const_cast<Window *>(this)->word_at(offset);
}

uint32_t Window::load(uint32_t offset, uint32_t lineLevels) const {
  if (offset >= WINDOW_BYTES || offset % BLOCK_SPAN >= BLOCK_USED_BYTES) {
    return 0;
  }
  const uint32_t registerOffset = offset % BLOCK_SPAN & (REGISTER_BYTES - 1);
  const uint32_t block = offset - offset % BLOCK_SPAN;
  if (block == IO_BANK0 && is_status(registerOffset)) {
    return status(static_cast<int>(registerOffset / 8), lineLevels);
  }
  if (reads_input(offset)) {
    return input_word(lineLevels);
  }
  return *word_at(offset);
}

void Window::store(uint32_t offset, uint32_t value) {
  if (offset >= WINDOW_BYTES || offset % BLOCK_SPAN >= BLOCK_USED_BYTES) {
    return;
  }
  const uint32_t registerOffset = offset % BLOCK_SPAN & (REGISTER_BYTES - 1);
  const uint32_t block = offset - offset % BLOCK_SPAN;
  // Neither test sees the alias bits, so a SET or CLEAR aimed at a read-only word is dropped too.
  if ((block == IO_BANK0 && is_status(registerOffset)) || reads_input(offset)) {
    return;
  }
  uint32_t &word = *word_at(offset);
  // Storing 0x6 over 0x3 leaves 0x5 through XOR, 0x7 through SET, 0x1 through CLEAR and 0x6
  // directly.
  switch (offset % BLOCK_SPAN & ALIAS_MASK) {
    case ALIAS_XOR:
      word ^= value;
      break;
    case ALIAS_SET:
      word |= value;
      break;
    case ALIAS_CLEAR:
      word &= ~value;
      break;
    default:
      word = value;
      break;
  }
  if (block == SYS_RIO) {
    word &= LINE_MASK;  // one bit per line, no more
  }
}

void Window::preset(uint32_t offset, uint32_t value) {
  if (offset >= WINDOW_BYTES || offset % BLOCK_SPAN >= BLOCK_USED_BYTES) {
    return;
  }
  *word_at(offset) = value;
}

bool Window::reads_input(uint32_t offset) {
  // Clearing the alias bits makes 0x10008, 0x11008, 0x12008 and 0x13008 all match.
  return offset < WINDOW_BYTES && offset - offset % BLOCK_SPAN == SYS_RIO &&
         (offset % BLOCK_SPAN & ~ALIAS_MASK) == RIO_SYNC_IN - SYS_RIO;
}

Window::Signals Window::signals(int line) const {
  const uint32_t ctrl = bank_[(ctrl_offset(line) - IO_BANK0) / 4];
  const uint32_t bit = 1u << line;
  // The RIO's output and output enable reach the pad only when the line's
  // function is the RIO; the other functions' peripherals are not modelled
  // and drive nothing.
  const bool rio = (ctrl & FUNCSEL_MASK) == FUNCSEL_SYS_RIO;
  const bool functionOut = rio && (rio_[(RIO_OUT - SYS_RIO) / 4] & bit) != 0;
  const bool functionOe = rio && (rio_[(RIO_OE - SYS_RIO) / 4] & bit) != 0;
  // Overrides come after the function choice, so OVERRIDE_HIGH in OEOVER enables the output even
  // on a line whose function is not the RIO.
  return Signals{overridden(field(ctrl, OUTOVER_SHIFT), functionOut),
                 overridden(field(ctrl, OEOVER_SHIFT), functionOe)};
}

LineDrive Window::drive(int line) const {
  const Signals toPad = signals(line);
  // The pad's output disable wins over any output enable.
  const bool padDisabled = (pads_[(pad_offset(line) - PADS_BANK0) / 4] & PAD_OUTPUT_DISABLE) != 0;
  return LineDrive{toPad.oe && !padDisabled, toPad.out};
}

bool Window::pad_input(int line, uint32_t lineLevels) const {
  // With its input disabled the pad hands the chip a 0, whatever the line.
  const bool enabled = (pads_[(pad_offset(line) - PADS_BANK0) / 4] & PAD_INPUT_ENABLE) != 0;
  return enabled && (lineLevels & (1u << line)) != 0;
}

uint32_t Window::input_word(uint32_t lineLevels) const {
  uint32_t word = 0;
  for (int line = 0; line < LINE_COUNT; ++line) {
    const uint32_t ctrl = bank_[(ctrl_offset(line) - IO_BANK0) / 4];
    // INOVER acts after the pad, so inverting a disabled input reads as 1.
    if (overridden(field(ctrl, INOVER_SHIFT), pad_input(line, lineLevels))) {
      word |= 1u << line;
    }
  }
  return word;
}

uint32_t Window::status(int line, uint32_t lineLevels) const {
  const Signals toPad = signals(line);
  uint32_t word = 0;
  if (toPad.out) {
    word |= STATUS_OUT_TO_PAD;
  }
  if (toPad.oe) {
    word |= STATUS_OE_TO_PAD;
  }
  if (pad_input(line, lineLevels)) {
    word |= STATUS_IN_FROM_PAD;
  }
  // Unlike the pad bit above, this one is taken after INOVER, so the two differ when the input is
  // inverted.
  if ((input_word(lineLevels) & (1u << line)) != 0) {
    word |= STATUS_IN_TO_PERI;
  }
  return word;
}

}  // namespace rp1
}  // namespace simboard
