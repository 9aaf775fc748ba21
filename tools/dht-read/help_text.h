// What dht-read --help and --version print.
#ifndef DHT_READ_HELP_TEXT_H
#define DHT_READ_HELP_TEXT_H

#include <string>

namespace dhtread {

// The usage lines, the options, the exit statuses.
const char *usage_text();

// "dht-read (pi_dht) <the project's version>" and a newline.
std::string version_text();

}  // namespace dhtread

#endif
