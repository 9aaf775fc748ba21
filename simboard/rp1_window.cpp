#include "rp1_window.h"

namespace simboard {
namespace rp1 {

namespace {

constexpr uint32_t kLineMask = (1u << kLineCount) - 1;
constexpr uint32_t kAliasMask = 0x3000;
// Offsets within a block past the last alias hold nothing.
constexpr uint32_t kBlockUsedBytes = 0x4000;

uint32_t field(uint32_t ctrl, unsigned shift) { return (ctrl >> shift) & 3u; }

// An override field applied to a signal of the line.
bool overridden(uint32_t override, bool signal) {
  switch (override) {
    case kOverrideInvert:
      return !signal;
    case kOverrideLow:
      return false;
    case kOverrideHigh:
      return true;
    default:
      return signal;
  }
}

bool is_status(uint32_t registerOffset) {
  return registerOffset < 8u * kLineCount && registerOffset % 8 == 0;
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
  for (int line = 0; line < kLineCount; ++line) {
    bank_[(ctrl_offset(line) - kIoBank0) / 4] = kCtrlPowerOn;
    pads_[(pad_offset(line) - kPadsBank0) / 4] = kPadPowerOn;
  }
}

uint32_t *Window::word_at(uint32_t offset) {
  const uint32_t registerOffset = offset % kBlockSpan & (kRegisterBytes - 1);
  switch (offset / kBlockSpan) {
    case kIoBank0 / kBlockSpan:
      return &bank_[registerOffset / 4];
    case kSysRio / kBlockSpan:
      return &rio_[registerOffset / 4];
    case kPadsBank0 / kBlockSpan:
      return &pads_[registerOffset / 4];
    default:
      return nullptr;
  }
}

const uint32_t *Window::word_at(uint32_t offset) const {
  return const_cast<Window *>(this)->word_at(offset);
}

uint32_t Window::load(uint32_t offset, uint32_t lineLevels) const {
  if (offset >= kWindowBytes || offset % kBlockSpan >= kBlockUsedBytes) {
    return 0;
  }
  const uint32_t registerOffset = offset % kBlockSpan & (kRegisterBytes - 1);
  const uint32_t block = offset - offset % kBlockSpan;
  if (block == kIoBank0 && is_status(registerOffset)) {
    return status(static_cast<int>(registerOffset / 8), lineLevels);
  }
  if (reads_input(offset)) {
    return input_word(lineLevels);
  }
  return *word_at(offset);
}

void Window::store(uint32_t offset, uint32_t value) {
  if (offset >= kWindowBytes || offset % kBlockSpan >= kBlockUsedBytes) {
    return;
  }
  const uint32_t registerOffset = offset % kBlockSpan & (kRegisterBytes - 1);
  const uint32_t block = offset - offset % kBlockSpan;
  if ((block == kIoBank0 && is_status(registerOffset)) || reads_input(offset)) {
    return;
  }
  uint32_t &word = *word_at(offset);
  switch (offset % kBlockSpan & kAliasMask) {
    case kAliasXor:
      word ^= value;
      break;
    case kAliasSet:
      word |= value;
      break;
    case kAliasClear:
      word &= ~value;
      break;
    default:
      word = value;
      break;
  }
  if (block == kSysRio) {
    word &= kLineMask;  // one bit per line, no more
  }
}

void Window::preset(uint32_t offset, uint32_t value) {
  if (offset >= kWindowBytes || offset % kBlockSpan >= kBlockUsedBytes) {
    return;
  }
  *word_at(offset) = value;
}

bool Window::reads_input(uint32_t offset) {
  return offset < kWindowBytes && offset - offset % kBlockSpan == kSysRio &&
         (offset % kBlockSpan & ~kAliasMask) == kRioSyncIn - kSysRio;
}

Window::Signals Window::signals(int line) const {
  const uint32_t ctrl = bank_[(ctrl_offset(line) - kIoBank0) / 4];
  const uint32_t bit = 1u << line;
  // The RIO's output and output enable reach the pad only when the line's
  // function is the RIO; the other functions' peripherals are not modelled
  // and drive nothing.
  const bool rio = (ctrl & kFuncselMask) == kFuncselSysRio;
  const bool functionOut = rio && (rio_[(kRioOut - kSysRio) / 4] & bit) != 0;
  const bool functionOe = rio && (rio_[(kRioOe - kSysRio) / 4] & bit) != 0;
  return Signals{overridden(field(ctrl, kOutoverShift), functionOut),
                 overridden(field(ctrl, kOeoverShift), functionOe)};
}

LineDrive Window::drive(int line) const {
  const Signals toPad = signals(line);
  // The pad's output disable wins over any output enable.
  const bool padDisabled = (pads_[(pad_offset(line) - kPadsBank0) / 4] & kPadOutputDisable) != 0;
  return LineDrive{toPad.oe && !padDisabled, toPad.out};
}

bool Window::pad_input(int line, uint32_t lineLevels) const {
  // With its input disabled the pad hands the chip a 0, whatever the line.
  const bool enabled = (pads_[(pad_offset(line) - kPadsBank0) / 4] & kPadInputEnable) != 0;
  return enabled && (lineLevels & (1u << line)) != 0;
}

uint32_t Window::input_word(uint32_t lineLevels) const {
  uint32_t word = 0;
  for (int line = 0; line < kLineCount; ++line) {
    const uint32_t ctrl = bank_[(ctrl_offset(line) - kIoBank0) / 4];
    if (overridden(field(ctrl, kInoverShift), pad_input(line, lineLevels))) {
      word |= 1u << line;
    }
  }
  return word;
}

uint32_t Window::status(int line, uint32_t lineLevels) const {
  const Signals toPad = signals(line);
  uint32_t word = 0;
  if (toPad.out) {
    word |= kStatusOutToPad;
  }
  if (toPad.oe) {
    word |= kStatusOeToPad;
  }
  if (pad_input(line, lineLevels)) {
    word |= kStatusInFromPad;
  }
  if ((input_word(lineLevels) & (1u << line)) != 0) {
    word |= kStatusInToPeri;
  }
  return word;
}

}  // namespace rp1
}  // namespace simboard
