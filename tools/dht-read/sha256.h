// SHA-256, for the machine's identity in MQTT ids: the id that /etc/machine-id
// holds is a secret of the machine and is never sent as it is.
#ifndef DHT_READ_SHA256_H
#define DHT_READ_SHA256_H

#include <string>

namespace dhtread {

// The digest of `data` in 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string &data);

}  // namespace dhtread

#endif
