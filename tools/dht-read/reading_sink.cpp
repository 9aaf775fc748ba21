/*
 * Passes each stage of a run to its sinks in list order and combines their answers into one.
 */
#include "reading_sink.h"

namespace dhtread {

bool begin_all(const std::vector<ReadingSink *> &sinks, const std::vector<SensorSpec> &sensors) {
  bool goOn = true;
  for (ReadingSink *sink : sinks) {
    // The call stands left of &&, so a sink is told even after an earlier one returned false.
    goOn = sink->begin(sensors) && goOn;
  }
  return goOn;
}

bool deliver(const std::vector<ReadingSink *> &sinks, const ReadOutcome &outcome) {
  bool goOn = true;
  for (ReadingSink *sink : sinks) {
    goOn = sink->take(outcome) && goOn;
  }
  return goOn;
}

void end_all(const std::vector<ReadingSink *> &sinks) {
  for (ReadingSink *sink : sinks) {
    sink->end();
  }
}

}  // namespace dhtread
