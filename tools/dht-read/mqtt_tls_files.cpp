#include "mqtt_tls_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "small_file.h"

namespace dhtread {
namespace {

// What the file must hold, as OpenSSL writes it.
bool holds(const std::string &text, PemKind kind) {
  if (kind == PemKind::Certificates) {
    return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos ||
           text.find("-----BEGIN TRUSTED CERTIFICATE-----") != std::string::npos;
  }
  for (const char *label :
       {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "ENCRYPTED PRIVATE KEY"}) {
    if (text.find(std::string("-----BEGIN ") + label + "-----") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string tls_file_problem(const std::string &option, const std::string &path, PemKind kind) {
  const std::string what = option + " " + path + ": ";
  // O_NONBLOCK: a FIFO given by mistake must not hold the start up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return what + std::strerror(errno);
  }
  // statx rather than fstat, whose symbol is newer than the oldest C library
  // this program is for.
  struct statx status;
  std::string problem;
  std::string text;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &status) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(status.stx_mode)) {
    problem = S_ISDIR(status.stx_mode) ? "a folder, not a file" : "not a regular file";
  } else if (status.stx_size > TLS_FILE_SIZE_MAX) {
    problem = "larger than a PEM file of this kind can be";
  } else {
    std::string error;
    if (!read_at_most(fd, TLS_FILE_SIZE_MAX, &text, &error)) {
      problem = error;
    }
  }
  close(fd);
  if (problem.empty() && !holds(text, kind)) {
    problem = kind == PemKind::Certificates
                  ? "holds no certificate (PEM, -----BEGIN CERTIFICATE-----)"
                  : "holds no private key (PEM, -----BEGIN ... PRIVATE KEY-----)";
  }
  return problem.empty() ? "" : what + problem;
}

}  // namespace dhtread
