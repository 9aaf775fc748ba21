#include "waveform.h"

namespace simboard {

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > FOREVER - a ? FOREVER : a + b; }

}  // namespace

bool Waveform::add(bool high, uint64_t ns) {
  if (count_ > 0 && runs_[count_ - 1].high == high) {
    runs_[count_ - 1].ns = saturating_add(runs_[count_ - 1].ns, ns);
    return true;
  }
  if (count_ == CAPACITY) {
    return false;
  }
  runs_[count_++] = Run{high, ns};
  return true;
}

bool WaveformCursor::level_at(const Waveform &wave, uint64_t offsetNs) {
  if (offsetNs < runStart_) {
    rewind();
  }
  // A run covers [start, start + length): at its end the next run's level
  // is already on the line.
  while (index_ < wave.size() && offsetNs - runStart_ >= wave[index_].ns) {
    runStart_ = saturating_add(runStart_, wave[index_].ns);
    ++index_;
  }
  return index_ < wave.size() ? wave[index_].high : true;
}

}  // namespace simboard
