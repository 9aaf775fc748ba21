// Whether a file of secrets is kept from other users.
#ifndef DHT_READ_PRIVATE_FILE_H
#define DHT_READ_PRIVATE_FILE_H

#include <string>

namespace dhtread {

// Empty if no one but its owner and this process's user may read the open
// file `fd`; otherwise why not. Looks at the mode and, where the file has
// one, its access control list (systemd hands a service its credentials as
// files that only an ACL entry for the service's user lets it read, and
// then the mode's group bits are the ACL's mask, not the group's right).
std::string who_else_may_read(int fd);

// The same for the file at `path`, not opened (the service cannot read the
// file its credential was loaded from, but may look at it); empty if there
// is no such file.
std::string who_else_may_read_path(const std::string &path);

}  // namespace dhtread

#endif
