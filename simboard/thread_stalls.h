// The reading thread stopped by interrupts, and the clock it reads: what a
// busy Pi does to the capture. While the thread is stopped no poll is made
// but the line goes on; each read of the clock costs time of its own, wanders
// a little and ticks at the clock's resolution.
//
// Stalls are given from the moment the host releases the line (the start of
// the answer); the board and the capture model (tests/read/capture_model.h)
// apply them the same way: an operation (a poll, a clock read) that would end
// at or after a stall's start ends that stall's length later. Plans of
// stalls: stall_plans.h.
#ifndef SIMBOARD_THREAD_STALLS_H
#define SIMBOARD_THREAD_STALLS_H

#include <stddef.h>
#include <stdint.h>

namespace simboard {

struct Stall {
  uint64_t atNs;  // after the release of the line
  uint64_t ns;
};

// Room for 8 kHz stalls over 60 ms, with others mixed in.
constexpr size_t MAX_STALLS = 1024;

// The clock the read takes its edge times from.
struct ClockProfile {
  uint64_t readCostNs;    // what one read takes
  uint64_t jitterNs;      // up to this much more, varying from read to read
  uint64_t resolutionNs;  // the readings are multiples of this (from the release)
};

// A board's poll and clock.
struct BoardProfile {
  const char *name;
  uint64_t pollPeriodNs;
  ClockProfile clock;
};

// The three kinds of Pi the read runs on. The figures are what each offers
// as far as its parts are known, not measurements on this machine: a Pi 1
// reads its GPIO level about 9 million times a second and has no generic
// timer, so the clock is a system call of a microsecond or two on the 1 MHz
// system timer; a Pi 3 or 4 reads the level 6 to 10 million times a second
// and the 19.2 MHz (Pi 3) or 54 MHz (Pi 4) counter through the vDSO (the
// 32-bit library) in a few hundred ns; a Pi 5 polls the RP1 across PCIe in
// about 1 us and reads the 54 MHz counter itself in tens of ns.
constexpr BoardProfile PI1_PROFILE = {"Pi 1", 110, {1500, 500, 1000}};
constexpr BoardProfile PI34_PROFILE = {"Pi 3/4", 125, {200, 50, 52}};
constexpr BoardProfile PI5_PROFILE = {"Pi 5", 1000, {40, 20, 18}};
constexpr BoardProfile BOARD_PROFILES[] = {PI1_PROFILE, PI34_PROFILE, PI5_PROFILE};

// The extra time of one clock read at `sinceReleaseNs`, 0 to jitterNs: a
// function of the time alone, so that the board and the model agree.
uint64_t clock_jitter_ns(uint64_t sinceReleaseNs, uint64_t jitterNs);

// Applies stalls to one thread's time, from a release on.
class StallClock {
 public:
  // No stalls, nothing released.
  void clear();
  // The plan (at most MAX_STALLS; false if longer, nothing changed), applied
  // from the next release.
  bool set_plan(const Stall *stalls, size_t count);
  // The line is released at `nowNs`: the plan starts.
  void release(uint64_t nowNs);
  // `nowNs` after an operation of `ns`, with the stalls it ran into.
  uint64_t advance(uint64_t nowNs, uint64_t ns);
  bool released() const { return released_; }
  uint64_t origin() const { return originNs_; }

 private:
  Stall plan_[MAX_STALLS] = {};
  size_t count_ = 0;
  size_t next_ = 0;
  bool released_ = false;
  uint64_t originNs_ = 0;
};

}  // namespace simboard

#endif
