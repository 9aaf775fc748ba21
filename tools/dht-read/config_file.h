// `dht-read --config FILE`: dht-read's long options, one a line, from a file
// (the service's configuration under /etc/pi-dht/).
#ifndef DHT_READ_CONFIG_FILE_H
#define DHT_READ_CONFIG_FILE_H

#include <string>
#include <vector>

namespace dhtread {

// The command line with a leading "--config FILE" (or "--config=FILE")
// replaced by the file's options, which the rest of the command line may
// then override; without one, the command line as it is. Each line of the
// file is "NAME = VALUE" or "NAME" (an option without a value), NAME a long
// option without its dashes; blank lines and lines starting with '#' are
// skipped. The file must be a regular file (a FIFO or a device is refused,
// never waited on) of at most 64 KiB, each line at most 4096 bytes, with no
// control character but tabs around the name and value. False with the
// reason (file and line) in `error` if the file cannot be read or a line is
// not an option.
bool expand_config_file(int argc, char *const argv[], std::vector<std::string> *words,
                        std::string *error);

// The options of a configuration's `text` (as read from `path`, which the
// messages name), appended to `words`; the same rules and refusals.
bool parse_config_text(const std::string &path, const std::string &text,
                       std::vector<std::string> *words, std::string *error);

// The FILE of a leading "--config FILE" (or "--config=FILE"); empty without one.
std::string config_file_path(int argc, char *const argv[]);

}  // namespace dhtread

#endif
