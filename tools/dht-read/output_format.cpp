/*
 * Picks one of three static formatter tables, so the returned reference stays valid for the whole
 * run; a value outside the enum gets the text table.
 */
#include "output_format.h"

namespace dhtread {

const Formatter &formatter_for(OutputFormat format) {
  static const Formatter TEXT = {nullptr, format_text, nullptr};
  static const Formatter JSON = {nullptr, format_json, format_json_no_read};
  static const Formatter CSV = {csv_header(), format_csv, nullptr};
  switch (format) {
    case OutputFormat::Json:
      return JSON;
    case OutputFormat::Csv:
      return CSV;
    case OutputFormat::Text:
      break;
  }
  return TEXT;
}

}  // namespace dhtread
