// Where the readings of a run go. Standard output is one sink; a run may
// hand its readings to others beside it (a publisher), each told of every
// reading in the order they were taken.
//
// A sink that needs a thread of its own starts it in begin(): the thread then
// has the run's signal mask (the logging mode's SIGINT and SIGTERM blocked,
// for the run's own wait to take), and a stop signal never lands in it.
#ifndef DHT_READ_READING_SINK_H
#define DHT_READ_READING_SINK_H

#include <string>
#include <vector>

#include "report.h"
#include "sensor_spec.h"

namespace dhtread {

class ReadingSink {
 public:
  ReadingSink() = default;
  ReadingSink(const ReadingSink &) = delete;
  ReadingSink &operator=(const ReadingSink &) = delete;
  virtual ~ReadingSink() = default;

  // Before the first reading: the run's sensors, in the order given. False
  // as for take().
  virtual bool begin(const std::vector<SensorSpec> &sensors) {
    static_cast<void>(sensors);
    return true;
  }

  // One reading, a failed one too (its status says so). False: this sink
  // has lost what it was given and cannot go on, and the run stops.
  virtual bool take(const ReadOutcome &outcome) = 0;

  // After the last reading, whatever ended the run.
  virtual void end() {}

  // For a sink that stopped the run (take() false, or a stop signal of its
  // own): the exit status that says why, and the line for the summary;
  // 0 otherwise.
  virtual int stop_status() const { return 0; }
  virtual std::string stop_reason() const { return ""; }
};

// The same for a run's sinks, each told in their order; false if any one of
// them cannot go on (the others are told all the same).
bool begin_all(const std::vector<ReadingSink *> &sinks, const std::vector<SensorSpec> &sensors);
bool deliver(const std::vector<ReadingSink *> &sinks, const ReadOutcome &outcome);
void end_all(const std::vector<ReadingSink *> &sinks);

}  // namespace dhtread

#endif
