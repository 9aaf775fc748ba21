#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dhtread {
namespace {

// The kernel's layout of the "system.posix_acl_access" attribute
// (include/uapi/linux/posix_acl_xattr.h): a version word, then entries of a
// tag, the permission bits and an id, all little-endian.
constexpr uint32_t ACL_XATTR_VERSION = 2;
constexpr uint16_t ACL_USER = 0x02;
constexpr uint16_t ACL_GROUP_OBJ = 0x04;
constexpr uint16_t ACL_GROUP = 0x08;
constexpr uint16_t ACL_MASK = 0x10;
constexpr uint16_t ACL_OTHER = 0x20;
constexpr uint16_t ACL_READ = 0x04;
constexpr size_t ACL_HEADER_SIZE = 4;
constexpr size_t ACL_ENTRY_SIZE = 8;

uint32_t little_endian(const unsigned char *bytes, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i) {
    value = value << 8 | bytes[i - 1];
  }
  return value;
}

// The ACL's verdict: empty, a reason, or "none" when the file has no ACL
// (the mode alone tells). Of the open file `fd`, or (fd -1) of `path`.
std::string acl_readers(int fd, const char *path) {
  std::vector<unsigned char> acl(1024);
  const ssize_t size = fd >= 0 ? fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size())
                               : getxattr(path, "system.posix_acl_access", acl.data(), acl.size());
  if (size < 0) {
    return errno == ENODATA || errno == ENOTSUP ? "none"
                                                : std::string("its ACL: ") + std::strerror(errno);
  }
  if (static_cast<size_t>(size) < ACL_HEADER_SIZE ||
      little_endian(acl.data(), 4) != ACL_XATTR_VERSION ||
      (static_cast<size_t>(size) - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0) {
    return "its ACL is not one this program understands";
  }
  uint16_t mask = 0x07;
  bool groupReads = false;
  bool otherReads = false;
  bool namedReaders = false;
  const uid_t self = geteuid();
  for (size_t at = ACL_HEADER_SIZE; at < static_cast<size_t>(size); at += ACL_ENTRY_SIZE) {
    const auto tag = static_cast<uint16_t>(little_endian(&acl[at], 2));
    const auto permissions = static_cast<uint16_t>(little_endian(&acl[at + 2], 2));
    const uint32_t id = little_endian(&acl[at + 4], 4);
    const bool reads = (permissions & ACL_READ) != 0;
    if (tag == ACL_MASK) {
      mask = permissions;
    } else if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) {
      groupReads = groupReads || reads;
    } else if (tag == ACL_USER) {
      namedReaders = namedReaders || (reads && id != self);
    } else if (tag == ACL_OTHER) {
      otherReads = reads;
    }
  }
  if (otherReads) {
    return "others may read it";
  }
  if ((groupReads || namedReaders) && (mask & ACL_READ) != 0) {
    return "its ACL lets other users or groups read it";
  }
  return "";
}

// The verdict on the file open as `fd`, or (fd -1) on `path`.
std::string readers_of(int fd, const char *path) {
  // statx rather than fstat, whose symbol is newer than the oldest C library
  // the program is for.
  struct statx status;
  const int result = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE, &status)
                             : statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_MODE, &status);
  if (result != 0) {
    return std::strerror(errno);
  }
  if (!S_ISREG(status.stx_mode)) {
    return "it is not a regular file";
  }
  const std::string acl = acl_readers(fd, path);
  if (acl != "none") {
    return acl;
  }
  if ((status.stx_mode & S_IROTH) != 0) {
    return "others may read it";
  }
  if ((status.stx_mode & S_IRGRP) != 0) {
    return "its group may read it";
  }
  return "";
}

}  // namespace

std::string who_else_may_read(int fd) { return readers_of(fd, ""); }

std::string who_else_may_read_path(const std::string &path) {
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &status) != 0 && errno == ENOENT) {
    return "";
  }
  return readers_of(-1, path.c_str());
}

}  // namespace dhtread
