// dht-read's messages to standard error, each one line at a priority that the
// journal keeps (journalctl -p warning shows errors and warnings only).
#ifndef DHT_READ_LOG_LINE_H
#define DHT_READ_LOG_LINE_H

#include <string>

namespace dhtread {

// The syslog priorities that systemd reads from a "<N>" at a line's start.
enum class LogPriority : int { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Writes `text` and a newline to standard error, as one write: with the
// priority's "<N>" first when standard error is the journal's stream (the
// service's), and every control character of `text` escaped (a tab as \t, a
// newline as \n, any other as \xNN), so that a host name or a value from a
// file can neither split the line nor start another.
void log_line(LogPriority priority, const std::string &text);

// `text` with its control characters escaped as log_line writes them.
std::string escaped_for_log(const std::string &text);

// "<N>" for `priority` if the descriptor `fd` is the journal's stream
// ($JOURNAL_STREAM names its device and inode), else "".
std::string journal_prefix(int fd, LogPriority priority);

}  // namespace dhtread

#endif
