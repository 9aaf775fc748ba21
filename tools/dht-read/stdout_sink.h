// Readings on standard output, in the chosen format, each line flushed.
// Where standard output is the journal (the service), a failed reading is a
// warning there and a good one information (log_line.h).
#ifndef DHT_READ_STDOUT_SINK_H
#define DHT_READ_STDOUT_SINK_H

#include <string>

#include "output_format.h"
#include "reading_sink.h"

namespace dhtread {

class StdoutSink : public ReadingSink {
 public:
  // `failuresToStderr`: a failed reading in text goes to standard error
  // (one read: a script that takes standard output gets no failure for a
  // value); in the other formats everything is a record on standard output.
  StdoutSink(OutputFormat format, bool failuresToStderr);

  bool begin(const std::vector<SensorSpec> &sensors) override;
  bool take(const ReadOutcome &outcome) override;

 private:
  OutputFormat format_;
  bool failuresToStderr_;
  std::string readingPrefix_;  // the journal's priority for a reading, or ""
  std::string failurePrefix_;  // the same for a failed one
};

}  // namespace dhtread

#endif
