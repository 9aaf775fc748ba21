// dht-read --diagnose: a run of attempts at the sensor's minimum interval,
// each with its cause of failure worked out from the read's capture, and a
// summary: the shares read, refused and timed out, the causes with what to
// do about them, the sensor's own timing against the datasheet's, and the
// board, device and priority the reads had.
#ifndef DHT_READ_DIAGNOSE_H
#define DHT_READ_DIAGNOSE_H

#include <functional>
#include <string>
#include <vector>

#include "capture_analysis.h"
#include "output_format.h"
#include "pi_dht_capture.h"
#include "read_attempts.h"
#include "sensor_spec.h"

namespace dhtread {

// Why an attempt failed, in the user's terms.
enum class Cause {
  None,        // read
  NoAnswer,    // the line stayed high: wiring, pull-up, power, pin
  HeldLow,     // the line stayed low: a short, a hung sensor, the pin
  Stall,       // an answer disturbed by a stall of the reading thread
  NoPriority,  // the same, with the thread at normal priority
  Noise,       // an answer disturbed with no stall seen: noise, a failing sensor
  NotRead,     // refused before the line was touched (busy, no GPIO, arguments)
};

// What the run's reads had: the board (or the simulated one) and whether
// the reading thread gets real-time priority.
struct DiagnoseSetting {
  bool simulated = false;
  std::string board;  // "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), /dev/gpiomem"
  bool realTime = false;
};

struct AttemptDiagnosis {
  int attempt = 0;  // from 1
  int status = 0;
  float temperature = 0.0f;
  float humidity = 0.0f;
  Cause cause = Cause::None;
  double stallUs = 0.0;  // the longest stall seen, 0 for none
  int stallPhase = 0;    // where it was
  double pollNs = 0.0;
};

// The cause of one attempt's outcome, from its capture.
AttemptDiagnosis diagnose_attempt(const pi_dht_capture &capture, const CaptureAnalysis &analysis,
                                  bool realTime);

// The cause in words, and what to do about it.
std::string cause_name(Cause cause);
std::string cause_text(const AttemptDiagnosis &attempt);
std::string cause_advice(Cause cause, int pin);

struct SensorDiagnosis {
  SensorSpec sensor;
  std::vector<AttemptDiagnosis> attempts;
  SensorTiming timing;
};

std::string format_attempt(const SensorDiagnosis &d, const AttemptDiagnosis &a, bool json);
// The summary's lines (text), or one JSON object.
std::vector<std::string> format_summary(const SensorDiagnosis &d, const DiagnoseSetting &setting,
                                        bool json);

// The read with its capture (pi_dht_read_captured, or a test's).
using CapturedReadFunction = std::function<int(int type, int pin, float *humidity,
                                               float *temperature, pi_dht_capture *capture)>;
// Called with each failed attempt's capture (--save-captures).
using FailedCaptureFunction = std::function<void(const pi_dht_capture &capture,
                                                 const CaptureAnalysis &analysis, int attempt)>;

struct DiagnosePlan {
  CapturedReadFunction read;
  PauseFunction pause;
  FailedCaptureFunction failed;  // may be empty
  long count = 20;               // attempts of each sensor
  OutputFormat format = OutputFormat::Text;
  DiagnoseSetting setting;
  std::function<void(const std::string &line)> print;  // one line of output
  // The board and device for the summary, asked after the attempts (the
  // first read maps the device); empty: setting.board as it is.
  std::function<std::string()> board;
};

// Diagnoses each sensor in turn. Returns the exit status of a read: 0 if
// every sensor was read at least once, else EXIT_READ_FAILED.
int run_diagnose(const std::vector<SensorSpec> &sensors, const DiagnosePlan &plan);

// Whether this thread is granted real-time priority: it is raised as a read
// would raise it, asked, and put back to normal scheduling.
bool real_time_priority_granted();

}  // namespace dhtread

#endif
