// A sensor's answer on the data line: runs of one level, each with a length
// in nanoseconds, starting at the moment the host releases the line. After
// the last run the line idles high (the pull-up).
//
// Fixed capacity and no allocation: waveforms live inside the board's
// per-pin state, which the fault handlers read.
#ifndef SIMBOARD_WAVEFORM_H
#define SIMBOARD_WAVEFORM_H

#include <stddef.h>
#include <stdint.h>

namespace simboard {

// A run that never ends (a line held for good).
constexpr uint64_t FOREVER = UINT64_MAX;

struct Run {
  bool high;
  uint64_t ns;
};

class Waveform {
 public:
  // A DHT transmission is 85 runs; room for crafted and recorded ones.
  static constexpr size_t CAPACITY = 256;

  // Appends a run; a run of the same level as the last one extends it.
  // Returns false (and changes nothing) when full.
  bool add(bool high, uint64_t ns);
  size_t size() const { return count_; }
  const Run &operator[](size_t i) const { return runs_[i]; }

 private:
  Run runs_[CAPACITY] = {};
  size_t count_ = 0;
};

// Follows a waveform through time. Lookups normally move forward (polls),
// so the position of the last lookup is kept and the search resumes there.
class WaveformCursor {
 public:
  // The level `offsetNs` after the start of `wave` (high once it is over).
  bool level_at(const Waveform &wave, uint64_t offsetNs);
  void rewind() {
    index_ = 0;
    runStart_ = 0;
  }

 private:
  size_t index_ = 0;
  uint64_t runStart_ = 0;
};

}  // namespace simboard

#endif
