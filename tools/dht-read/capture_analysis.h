// What a read's capture (pi_dht_capture.h) shows, worked out from its counts
// and edge times alone: the poll period, each phase's length on the clock,
// the stalls of the reading thread (time that the polls do not account for)
// and the sensor's own timing. For --diagnose and --benchmark; the read's
// decoding makes its own judgement.
#ifndef DHT_READ_CAPTURE_ANALYSIS_H
#define DHT_READ_CAPTURE_ANALYSIS_H

#include <string>
#include <vector>

#include "pi_dht_capture.h"

namespace dhtread {

// A stall of the reading thread: a phase that lasted this much longer on
// the edge clock than its polls account for.
struct SeenStall {
  int phase;  // index into the counts; -1 for the wait for the first low
  double us;
};

struct CaptureAnalysis {
  bool answered = false;  // the sensor pulled the line low at all
  bool heldLow = false;   // a low lasted the poll limit
  double pollNs = 0.0;    // the median of each phase's time per poll
  // Each phase's length on the clock, in microseconds (the counts' phases,
  // and the low that lasted the limit).
  std::vector<double> phaseUs;
  std::vector<SeenStall> stalls;  // in the order they came
  double longest_stall_us() const;
};

// A stall shorter than this is not told from the clock's own cost and
// wander (a Pi 1's clock is a system call of 1.5 to 2 us on a 1 us timer),
// nor from a poll rate that wanders by an eighth of a phase.
constexpr double STALL_FLOOR_US = 3.0;
constexpr double STALL_PHASE_SHARE = 1.0 / 8.0;

CaptureAnalysis analyse_capture(const pi_dht_capture &capture);

// "bit 12's high", "the response's low", "the wait for the answer".
std::string phase_name(int phase);

// The sensor's timing over one or more answers (those that read), from
// phases that no stall touched: sums and counts, in microseconds.
struct TimingSum {
  double sum = 0.0;
  int count = 0;
  void add(double us) {
    sum += us;
    ++count;
  }
  double mean() const { return count == 0 ? 0.0 : sum / count; }
};

struct SensorTiming {
  int answers = 0;  // whole answers taken in
  TimingSum responseLow;
  TimingSum responseHigh;
  TimingSum bitLow;
  TimingSum zeroHigh;
  TimingSum oneHigh;
  // Adds a whole answer's undisturbed phases (nothing for one cut short).
  void add(const CaptureAnalysis &analysis);
};

// The datasheets' figures, in microseconds.
struct DatasheetTiming {
  double responseLow;
  double responseHigh;
  double bitLow;
  double zeroHighLeast;
  double zeroHighMost;
  double oneHigh;
};
// DHT22 and AM2302: an 80 us low and 80 us high response, 50 us bit lows,
// a 0's high 26 to 28 us, a 1's 70 us. DHT11: the same response, 54 us
// lows, a 0's high 24 us, a 1's 71 us.
constexpr DatasheetTiming DHT22_DATASHEET_TIMING = {80.0, 80.0, 50.0, 26.0, 28.0, 70.0};
constexpr DatasheetTiming DHT11_DATASHEET_TIMING = {80.0, 80.0, 54.0, 24.0, 24.0, 71.0};
const DatasheetTiming &datasheet_timing(int type);

}  // namespace dhtread

#endif
