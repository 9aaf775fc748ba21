// The stand-ins of stand_in_devices.h.

#include "stand_in_devices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "dev_mem_path.h"
#include "real_calls.h"

namespace standin {

Devices g_devices;

namespace {

constexpr const char *TREE_ROOT = "/proc/device-tree/";
void *g_own_page = nullptr;  // the memory made for the last successful map
size_t g_own_page_bytes = 0;
// The library may be called from many threads at once (the init tests):
// the record of what happened is kept one call at a time.
std::mutex g_record_mutex;

int fail(int error) {
  errno = error;
  return -1;
}

// Where the tree's FIFOs are made (one, with no writer), until reset().
std::string fifo_path() { return "/tmp/stand-in-fifo." + std::to_string(getpid()); }

// The devices' nodes, made afresh by each reset() (a lock left by a test's
// child goes with its node) and removed at exit.
std::string node_directory() { return "/tmp/stand-in-devices." + std::to_string(getpid()); }

// rmdir removes only an empty directory, so the nodes go first. Errors are ignored: on the first
// reset there is nothing to remove yet.
void remove_nodes() {
  for (const char *name : {"mem", "gpiomem", "gpiomem0"}) {
    unlink((node_directory() + "/" + name).c_str());
  }
  rmdir(node_directory().c_str());
}

struct NodesRemovedAtExit {
  ~NodesRemovedAtExit() { remove_nodes(); }
};

std::string make_node(const char *name) {
  // Constructed on the first call only, so that the nodes are removed once, at normal exit.
  static NodesRemovedAtExit removed;
  (void)removed;
  mkdir(node_directory().c_str(), 0755);
  // The umask can take bits away from mkdir's mode; chmod sets exactly 0755.
  chmod(node_directory().c_str(), 0755);
  const std::string path = node_directory() + "/" + name;
  const int fd =
      real::openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd != -1) {
    real::close(fd);
  }
  return path;
}

int open_tree_file(const char *path, int flags) {
  ++g_devices.treeOpens;
  // The lookup key is the path without its root: "/proc/device-tree/soc/ranges" becomes
  // "soc/ranges". A name in both fifos and tree counts as a FIFO.
  if (g_devices.fifos.count(path + strlen(TREE_ROOT)) != 0) {
    // A blocking open for reading would wait for a writer with g_record_mutex held, and stop every
    // other thread's opens too.
    if ((flags & O_NONBLOCK) == 0) {
      ++g_devices.blockingFifoOpens;
      return fail(ENXIO);
    }
    mkfifo(fifo_path().c_str(), 0600);
    return real::openat(AT_FDCWD, fifo_path().c_str(), flags, 0);
  }
  const auto found = g_devices.tree.find(path + strlen(TREE_ROOT));
  if (found == g_devices.tree.end()) {
    return fail(ENOENT);
  }
  const int fd = memfd_create("stand-in device tree property", MFD_CLOEXEC);
  const std::string &bytes = found->second;
  // The write leaves the offset at the end; without the seek back the reader would see an empty
  // property.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    return fail(EIO);
  }
  return fd;
}

int open_device(Device *device, int flags) {
  // The access mode tells the two uses apart: read-only is the lock, anything else the registers.
  // Both count the attempt before openError can refuse it. The lock's descriptor is not kept in
  // device->fd, so closing it does not add to closes.
  if ((flags & O_ACCMODE) == O_RDONLY) {
    ++device->lockOpens;
    if (device->openError != 0) {
      return fail(device->openError);
    }
    return real::openat(AT_FDCWD, device->node.c_str(), flags, 0);
  }
  ++device->opens;
  device->openFlags = flags;
  if (device->openError != 0) {
    return fail(device->openError);
  }
  device->fd = memfd_create("stand-in memory device", MFD_CLOEXEC);
  return device->fd;
}

int open_at(int dirfd, const char *path, int flags, mode_t mode) {
  // The mutex is not recursive: code below here must use the real:: calls, since the interposed
  // open or close would lock it again.
  const std::lock_guard<std::mutex> hold(g_record_mutex);
  if (path != nullptr && strncmp(path, TREE_ROOT, strlen(TREE_ROOT)) == 0) {
    return open_tree_file(path, flags);
  }
  if (path != nullptr && strcmp(path, RUN_LOCK_FILE) == 0) {
    ++g_devices.runLockOpens;
    if (g_devices.runLockFile.empty()) {
      return fail(ENOENT);
    }
    return real::openat(AT_FDCWD, g_devices.runLockFile.c_str(), flags, mode);
  }
  if (path != nullptr && strcmp(path, "/dev/mem") == 0) {
    return open_device(&g_devices.mem, flags);
  }
  if (path != nullptr && strcmp(path, "/dev/gpiomem") == 0) {
    return open_device(&g_devices.gpiomem, flags);
  }
  if (path != nullptr && strcmp(path, "/dev/gpiomem0") == 0) {
    return open_device(&g_devices.gpiomem0, flags);
  }
  // The three exact names are answered above, so only other names are counted and refused here.
  if (names_memory_device(dirfd, path)) {
    ++g_devices.otherMemoryDeviceOpens;
    return fail(EACCES);
  }
  return real::openat(dirfd, path, flags, mode);
}

Device *device_of(int fd) {
  // A closed device holds fd -1, and so does an anonymous mmap call; without this check the two
  // would match.
  if (fd < 0) {
    return nullptr;
  }
  if (fd == g_devices.mem.fd) {
    return &g_devices.mem;
  }
  if (fd == g_devices.gpiomem.fd) {
    return &g_devices.gpiomem;
  }
  if (fd == g_devices.gpiomem0.fd) {
    return &g_devices.gpiomem0;
  }
  return nullptr;
}

void *map(void *address, size_t length, int protection, int flags, int fd, int64_t offset) {
  const std::lock_guard<std::mutex> hold(g_record_mutex);
  Device *device = device_of(fd);
  if (device == nullptr) {
    return real::mmap(address, length, protection, flags, fd, static_cast<off_t>(offset));
  }
  // Counted and recorded before the failures below, so refused mappings show up in maps as well.
  ++device->maps;
  device->map = {address, length, protection, flags, offset};
  if (g_devices.mapFails) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  if (device->mapFails) {
    errno = EPERM;
    return MAP_FAILED;
  }
  // The test keeps ownership of its page: g_own_page stays unset, so reset() does not unmap it.
  if (g_devices.page != nullptr) {
    return g_devices.page;
  }
  g_own_page_bytes = length;
  g_own_page =
      real::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return g_own_page;
}

}  // namespace

void note_close(int fd) {
  const std::lock_guard<std::mutex> hold(g_record_mutex);
  Device *device = device_of(fd);
  if (device != nullptr) {
    ++device->closes;
    device->fd = -1;
  }
}

// Pointers from earlier mappings of g_own_page dangle after this. The old nodes must go before
// make_node, whose O_EXCL refuses an existing file, and the paths are set after the assignment
// that clears them.
void reset() {
  unlink(fifo_path().c_str());
  if (g_own_page != nullptr) {
    munmap(g_own_page, g_own_page_bytes);
    g_own_page = nullptr;
  }
  g_devices = Devices{};
  remove_nodes();
  g_devices.mem.node = make_node("mem");
  g_devices.gpiomem.node = make_node("gpiomem");
  g_devices.gpiomem0.node = make_node("gpiomem0");
}

std::string functions_not_interposed() {
  Dl_info self = {};
  dladdr(reinterpret_cast<void *>(&open_at), &self);
  std::string missing;
  for (const char *name : {"open", "open64", "openat", "openat64", "__open_2", "__open64_2",
                           "__openat_2", "__openat64_2", "mmap", "mmap64", "close"}) {
    Dl_info where = {};
    void *symbol = dlsym(RTLD_DEFAULT, name);
    // A function counts as interposed when its symbol lies in the same loaded object as open_at,
    // judged by base address. A name that is not found at all is reported too.
    if (symbol == nullptr || dladdr(symbol, &where) == 0 || where.dli_fbase != self.dli_fbase) {
      missing += std::string(missing.empty() ? "" : ", ") + name +
                 (where.dli_fname != nullptr ? std::string(" (in ") + where.dli_fname + ")" : "");
    }
  }
  return missing;
}

}  // namespace standin

using standin::g_devices;

// Reads the variadic mode only when the flags call for one, as va_arg on an argument that was not
// passed is undefined. It declares mode in the calling function's scope.
#define MODE_ARGUMENT(flags, last)    \
  mode_t mode = 0;                    \
  if (standin_mode_given(flags)) {    \
    va_list arguments;                \
    va_start(arguments, last);        \
    mode = va_arg(arguments, mode_t); \
    va_end(arguments);                \
  }

namespace {
bool standin_mode_given(int flags) {
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a plain directory open
  // carries no mode.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}
}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return standin::open_at(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return standin::open_at(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return standin::open_at(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return standin::open_at(dirfd, path, flags, mode);
}

// The checked forms that fortified callers use.
int __open_2(const char *path, int flags) { return standin::open_at(AT_FDCWD, path, flags, 0); }
int __open64_2(const char *path, int flags) { return standin::open_at(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char *path, int flags) {
  return standin::open_at(dirfd, path, flags, 0);
}
int __openat64_2(int dirfd, const char *path, int flags) {
  return standin::open_at(dirfd, path, flags, 0);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  return standin::map(address, length, protection, flags, fd, static_cast<int64_t>(offset));
}

// Both forms widen the offset to int64_t, so one map() serves them whatever the size of off_t.
void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
  return standin::map(address, length, protection, flags, fd, static_cast<int64_t>(offset));
}

int close(int fd) {
  // Noted before the real close: afterwards the kernel may give the number to another thread's
  // open, which would then be taken for the device.
  standin::note_close(fd);
  return real::close(fd);
}

}  // extern "C"
