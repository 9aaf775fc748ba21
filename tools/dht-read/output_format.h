// The forms dht-read prints its readings in, one formatter each.
#ifndef DHT_READ_OUTPUT_FORMAT_H
#define DHT_READ_OUTPUT_FORMAT_H

#include <string>

#include "report.h"

namespace dhtread {

enum class OutputFormat {
  Text,  // a sentence per reading
  Json,  // one JSON object per reading, a line each
  Csv,   // a header line, then one line per reading
};

struct Formatter {
  // The line before the first record, or null.
  const char *header;
  // One reading, without its newline.
  std::string (*record)(const ReadOutcome &outcome);
  // A run that ended before it read `outcome`'s sensor (a refused board, a
  // simulated board not set up), or null: nothing on standard output.
  std::string (*noRead)(const ReadOutcome &outcome, const char *statusName,
                        const std::string &error);
};

const Formatter &formatter_for(OutputFormat format);

}  // namespace dhtread

#endif
