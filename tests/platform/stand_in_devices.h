// Stand-ins for the files and devices pi_mmio_init looks at, for a test
// program that links stand_in_devices.cpp (and exports its symbols, so that
// its open family, mmap and close come before the C library's for the
// shipped library's calls too).
//
// The device tree under /proc/device-tree is whatever the test puts into
// `tree`; "/dev/mem", "/dev/gpiomem" and "/dev/gpiomem0" (and every other
// name of a memory device) never reach the kernel: they fail as the test says, or open a
// memory file in their place, whose mapping is recorded and answered with a
// page of the test's choosing. Every other path goes to the kernel unchanged.
#ifndef STAND_IN_DEVICES_H
#define STAND_IN_DEVICES_H

#include <errno.h>
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>

namespace standin {

struct MapCall {
  void *address;
  size_t length;
  int protection;
  int flags;
  int64_t offset;
};

struct Device {
  // What the test wants.
  int openError = EACCES;  // 0: the open succeeds
  bool mapFails = false;   // this device's mappings fail (EPERM), as strict /dev/mem's do
  // What happened.
  int opens = 0;
  int openFlags = -1;
  int fd = -1;  // the stand-in descriptor while it is open
  int maps = 0;
  MapCall map = {};
  int closes = 0;
  // Read-only opens, which cannot map the registers writable: the board
  // lock's. They open `node`, a real file of the test's, so that flock(2)
  // works across descriptors and processes as on the device's node in /dev.
  int lockOpens = 0;
  std::string node;
};

struct Devices {
  Device mem;       // /dev/mem
  Device gpiomem;   // /dev/gpiomem
  Device gpiomem0;  // /dev/gpiomem0 (a Pi 5's RP1 window)
  bool mapFails = false;
  // What a successful mapping returns; null: fresh private memory of the
  // length asked for (unmapped by reset()).
  void *page = nullptr;
  // Properties by path under /proc/device-tree ("compatible", "soc/ranges").
  // A path not in here does not exist.
  std::map<std::string, std::string> tree;
  // Properties that are FIFOs instead (as root or a container could plant
  // them): a non-blocking open gets a real FIFO with no writer; a blocking
  // one, which would wait for good, is counted and fails.
  std::set<std::string> fifos;
  int blockingFifoOpens = 0;
  int treeOpens = 0;
  int otherMemoryDeviceOpens = 0;  // any other name of a memory device
  // Where the opens of RUN_LOCK_FILE go, a name in /run/lock that any user
  // could make: empty, nowhere (ENOENT), so that no test touches the
  // machine's own /run/lock.
  std::string runLockFile;
  int runLockOpens = 0;
};

// A lock file's name in the world-writable /run/lock, which the board lock
// once was: the tests hold or replace it as another user could.
constexpr const char *RUN_LOCK_FILE = "/run/lock/pi_dht-gpio.lock";

extern Devices g_devices;

// Fresh devices (all refused), each with a fresh node (an empty file, mode
// 0600, in a directory of this process's, mode 0755) and an empty tree.
void reset();

// Records the close of a stand-in device's descriptor (close() calls it).
void note_close(int fd);

// Opens of devices of either kind.
inline int device_opens() {
  return g_devices.mem.opens + g_devices.gpiomem.opens + g_devices.gpiomem0.opens +
         g_devices.otherMemoryDeviceOpens;
}

// Empty when every function of the open family, mmap and close resolves to
// this program; else which one does not (a call could then reach a real
// device: the test must stop).
std::string functions_not_interposed();

}  // namespace standin

#endif  // STAND_IN_DEVICES_H
