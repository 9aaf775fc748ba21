/*
 * Prints readings on standard output in the chosen format. The constructor fixes the two line
 * prefixes, begin prints the format's header if it has one, and take prints a record for each
 * outcome, both passing on the result of the flush.
 */
#include "stdout_sink.h"

#include <unistd.h>

#include "log_line.h"
#include "output_check.h"
#include "pi_dht_read.h"

namespace dhtread {

StdoutSink::StdoutSink(OutputFormat format, bool failuresToStderr)
    : format_(format),
      failuresToStderr_(failuresToStderr),
      readingPrefix_(journal_prefix(STDOUT_FILENO, LogPriority::Info)),
      failurePrefix_(journal_prefix(STDOUT_FILENO, LogPriority::Warning)) {}

bool StdoutSink::begin(const std::vector<SensorSpec> &sensors) {
  static_cast<void>(sensors);
  const char *header = formatter_for(format_).header;
  if (header == nullptr) {
    return true;
  }
  print_output_line(header);
  return flush_output();
}

bool StdoutSink::take(const ReadOutcome &outcome) {
  const std::string record = formatter_for(format_).record(outcome);
  // This path leaves standard output untouched, so there is no flush result to report.
  if (failuresToStderr_ && format_ == OutputFormat::Text && outcome.status != DHT_READ_OK) {
    log_line(LogPriority::Error, record);
    return true;
  }
  print_output_line((outcome.status == DHT_READ_OK ? readingPrefix_ : failurePrefix_) + record);
  return flush_output();
}

}  // namespace dhtread
