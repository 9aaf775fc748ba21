// The TLS files of an MQTT run (--mqtt-ca, --mqtt-cert, --mqtt-key),
// checked before the first reading: a file that cannot serve is refused at
// once rather than failing every connection for ever.
#ifndef DHT_READ_MQTT_TLS_FILES_H
#define DHT_READ_MQTT_TLS_FILES_H

#include <string>

namespace dhtread {

enum class PemKind { Certificates, PrivateKey };

// The largest file taken: a system's whole CA bundle is about 200 kB.
constexpr size_t TLS_FILE_SIZE_MAX = size_t{1024} * 1024;

// Empty if `path` is a readable regular file of at most TLS_FILE_SIZE_MAX
// that holds what `kind` says in PEM form (a certificate; a private key);
// else why not, naming `option` and the file.
std::string tls_file_problem(const std::string &option, const std::string &path, PemKind kind);

}  // namespace dhtread

#endif
