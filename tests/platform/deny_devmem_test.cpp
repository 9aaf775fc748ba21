// The deny_devmem shim, preloaded into this program by the test's
// environment: the memory device is refused through every entry point it
// covers, everything else still opens, and the library then reports that the
// GPIO registers cannot be mapped.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pi_dht_read.h"
#include "pi_mmio.h"

extern "C" {
// The checked forms have no mode parameter, since glibc aborts the process when one is called with
// flags that create a file. Their table entries therefore drop the mode and set takesMode to
// false.
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);
}

namespace {

// Load address of the object that defines the marker function deny_devmem_active, or null when no
// loaded object has it, as when the preload did not take effect.
const void *shim_base() {
  void *marker = dlsym(RTLD_DEFAULT, "deny_devmem_active");
  Dl_info info = {};
  if (marker == nullptr || dladdr(marker, &info) == 0) {
    return nullptr;
  }
  return info.dli_fbase;
}

// Looks the name up in the default search order and compares the load address of the object it was
// found in with the shim's. A definition found ahead of the shim's gives another address, hence
// false.
bool resolves_into_shim(const char *name) {
  void *symbol = dlsym(RTLD_DEFAULT, name);
  Dl_info info = {};
  return symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fbase == shim_base();
}

struct EntryPoint {
  const char *name;
  int (*open)(const char *path, int flags, mode_t mode);
  bool takesMode;
};

const EntryPoint ENTRY_POINTS[] = {
    {"open", [](const char *p, int f, mode_t m) { return open(p, f, m); }, true},
    {"open64", [](const char *p, int f, mode_t m) { return open64(p, f, m); }, true},
    {"openat", [](const char *p, int f, mode_t m) { return openat(AT_FDCWD, p, f, m); }, true},
    {"openat64", [](const char *p, int f, mode_t m) { return openat64(AT_FDCWD, p, f, m); }, true},
    {"__open_2", [](const char *p, int f, mode_t) { return __open_2(p, f); }, false},
    {"__open64_2", [](const char *p, int f, mode_t) { return __open64_2(p, f); }, false},
    {"__openat_2", [](const char *p, int f, mode_t) { return __openat_2(AT_FDCWD, p, f); }, false},
    {"__openat64_2", [](const char *p, int f, mode_t) { return __openat64_2(AT_FDCWD, p, f); },
     false},
};

// Found by gtest through the argument's namespace; without it a failing parameter would be printed
// as raw bytes.
void PrintTo(const EntryPoint &entry, std::ostream *out) { *out << entry.name; }

// Nothing here may run unless the shim stands in front of the C library for
// every entry point, or the real device could be opened.
class DenyDevmem : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(shim_base(), nullptr) << "deny_devmem is not preloaded";
    for (const EntryPoint &entry : ENTRY_POINTS) {
      // A fatal failure in SetUp keeps the test body from running, so no open is tried past a
      // missing or partial shim.
      ASSERT_TRUE(resolves_into_shim(entry.name)) << entry.name << " bypasses the shim";
    }
  }
};

class DenyDevmemEntry : public DenyDevmem, public testing::WithParamInterface<EntryPoint> {};

TEST_P(DenyDevmemEntry, RefusesTheMemoryDevices) {
  for (const char *device : {"/dev/mem", "/dev/gpiomem", "/dev/gpiomem0", "/dev/gpiomem4"}) {
    // Cleared so that an EACCES left by the previous device cannot satisfy the check below. The
    // shim refuses these paths by name, so the result is EACCES rather than ENOENT even where the
    // device does not exist.
    errno = 0;
    EXPECT_EQ(GetParam().open(device, O_RDWR | O_SYNC | O_CLOEXEC, 0), -1) << device;
    EXPECT_EQ(errno, EACCES) << device;
  }
}

TEST_P(DenyDevmemEntry, OpensAnythingElse) {
  char directory[] = "/tmp/deny-devmem-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/file";
  // Entry points with a mode create the file themselves, and O_EXCL makes sure it is new; the
  // others need one made beforehand.
  const int flags = GetParam().takesMode ? O_CREAT | O_EXCL | O_WRONLY : O_RDONLY;
  if (!GetParam().takesMode) {
    close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  }
  // With the mask at 0 the file gets exactly the mode that reached the C library; a mask of 077
  // would turn 0604 into 0600.
  const mode_t previousMask = umask(0);
  const int fd = GetParam().open(path.c_str(), flags, 0604);
  umask(previousMask);
  ASSERT_GE(fd, 0) << strerror(errno);
  struct stat status = {};
  fstat(fd, &status);
  close(fd);
  unlink(path.c_str());
  rmdir(directory);
  if (GetParam().takesMode) {
    EXPECT_EQ(status.st_mode & 07777, 0604u) << "the mode was not passed on";
  }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, DenyDevmemEntry, testing::ValuesIn(ENTRY_POINTS),
                         [](const testing::TestParamInfo<EntryPoint> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(DenyDevmem, TheLibraryCannotMapTheRegisters) {
  ASSERT_TRUE(resolves_into_shim("open"));
  // Refused as a board (this machine is not a Pi) or for its devices.
  EXPECT_LT(pi_mmio_init(), 0);
  EXPECT_EQ(pi_mmio_gpio, nullptr);

  // Non-zero start values, so that the zeros expected below can only have been written by the
  // failed read.
  float humidity = 50.0f;
  float temperature = 20.0f;
  EXPECT_EQ(pi_dht_read(DHT_TYPE_DHT22, 4, &humidity, &temperature), DHT_READ_NO_GPIO);
  EXPECT_EQ(humidity, 0.0f);
  EXPECT_EQ(temperature, 0.0f);
  EXPECT_EQ(pi_mmio_gpio, nullptr);
}

}  // namespace
