// dht-read's messages to standard error, each one line at a priority that the
// journal keeps (journalctl -p warning shows errors and warnings only).
#ifndef DHT_READ_LOG_LINE_H
#define DHT_READ_LOG_LINE_H

#include <string>

namespace dhtread {

// The syslog priorities that systemd reads from a "<N>" at a line's start.
enum class LogPriority : int { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Writes `text` and a newline to standard error, as one write.
void log_line(LogPriority priority, const std::string &text);

}  // namespace dhtread

#endif
