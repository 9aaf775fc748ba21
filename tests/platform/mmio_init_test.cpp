// pi_mmio_init without the real device. This program defines the open
// family, mmap and close itself; for the library's calls they take
// precedence over libc's. "/dev/mem" is never passed on: it fails as the
// test says, or opens a memory file in its place, whose mapping is checked
// and answered with an ordinary page (or a failure). Every other path goes to
// the kernel unchanged. The clock and scheduling functions are defined too,
// to count the calls a refused read makes.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dev_mem_path.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "real_calls.h"

namespace {

struct MapCall {
  void *address;
  size_t length;
  int protection;
  int flags;
  int fd;
  off_t offset;
};

struct Device {
  // What the test wants.
  int openError = EACCES;  // 0: the open succeeds
  bool mapFails = false;
  // What happened.
  int opens = 0;
  int openFlags = -1;
  int fd = -1;  // the stand-in descriptor while it is open
  int maps = 0;
  MapCall map = {};
  int closes = 0;
  void *page = nullptr;
};

Device device;

// Clock and scheduling calls made on the thread that set this.
thread_local bool countTiming = false;
thread_local int timingCalls = 0;

bool mode_given(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int open_at(int dirfd, const char *path, int flags, mode_t mode) {
  if (!names_dev_mem(dirfd, path)) {
    return real::openat(dirfd, path, flags, mode);
  }
  ++device.opens;
  device.openFlags = flags;
  if (device.openError != 0) {
    errno = device.openError;
    return -1;
  }
  device.fd = memfd_create("stand-in for /dev/mem", MFD_CLOEXEC);
  return device.fd;
}

void note_timing_call() {
  if (countTiming) {
    ++timingCalls;
  }
}

}  // namespace

#define MODE_ARGUMENT(flags, last)        \
  mode_t mode = 0;                        \
  if (mode_given(flags)) {                \
    va_list arguments;                    \
    va_start(arguments, last);            \
    mode = va_arg(arguments, mode_t);     \
    va_end(arguments);                    \
  }

extern "C" {

int open(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return open_at(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return open_at(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return open_at(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, flags);
  return open_at(dirfd, path, flags, mode);
}

// The checked forms that fortified callers use.
int __open_2(const char *path, int flags) { return open_at(AT_FDCWD, path, flags, 0); }
int __open64_2(const char *path, int flags) { return open_at(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char *path, int flags) { return open_at(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char *path, int flags) { return open_at(dirfd, path, flags, 0); }

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd < 0 || fd != device.fd) {
    return real::mmap(address, length, protection, flags, fd, offset);
  }
  ++device.maps;
  device.map = {address, length, protection, flags, fd, offset};
  if (device.mapFails) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  device.page = real::mmap(nullptr, PI_GPIO_BLOCK_LENGTH, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return device.page;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
  return mmap(address, length, protection, flags, fd, static_cast<off_t>(offset));
}

int close(int fd) {
  if (fd >= 0 && fd == device.fd) {
    ++device.closes;
    device.fd = -1;
  }
  return real::close(fd);
}

int clock_gettime(clockid_t clock, struct timespec *time) {
  note_timing_call();
  return real::clock_gettime(clock, time);
}

int gettimeofday(struct timeval *time, void *) {
  note_timing_call();
  return real::gettimeofday(time);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                    struct timespec *remain) {
  note_timing_call();
  return real::clock_nanosleep(clock, flags, request, remain);
}

int sched_setscheduler(pid_t pid, int policy, const struct sched_param *param) {
  note_timing_call();
  return real::sched_setscheduler(pid, policy, param);
}

int sched_get_priority_max(int policy) {
  note_timing_call();
  return real::sched_get_priority_max(policy);
}

}  // extern "C"

namespace {

class MmioInit : public testing::Test {
 protected:
  void SetUp() override {
    // Unless every one of these resolves here, a call could reach the real
    // device: stop before anything opens it.
    for (const char *name : {"open", "open64", "openat", "openat64", "__open_2", "__open64_2",
                             "__openat_2", "__openat64_2", "mmap", "mmap64", "close"}) {
      Dl_info where = {};
      void *symbol = dlsym(RTLD_DEFAULT, name);
      ASSERT_NE(symbol, nullptr) << name;
      ASSERT_NE(dladdr(symbol, &where), 0) << name;
      ASSERT_EQ(where.dli_fbase, self.dli_fbase) << name << " resolves to " << where.dli_fname;
    }
    device = Device{};
    // The map is process-wide and lasting; each test starts unmapped.
    pi_mmio_gpio = nullptr;
  }

  void TearDown() override {
    if (device.page != nullptr) {
      munmap(device.page, PI_GPIO_BLOCK_LENGTH);
    }
    pi_mmio_gpio = nullptr;
  }

  void expect_the_block_asked_for() const {
    EXPECT_EQ(device.map.address, nullptr);
    EXPECT_EQ(device.map.length, 4096u);
    EXPECT_EQ(device.map.protection, PROT_READ | PROT_WRITE);
    EXPECT_EQ(device.map.flags, MAP_SHARED);
    EXPECT_EQ(device.map.offset, 0x20200000);
  }

  Dl_info self = program_info();

 private:
  static Dl_info program_info() {
    Dl_info info = {};
    dladdr(reinterpret_cast<void *>(&open_at), &info);
    return info;
  }
};

TEST_F(MmioInit, MapsTheBlockOnceAndClosesTheDevice) {
  device.openError = 0;
  ASSERT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(device.openFlags, O_RDWR | O_SYNC);
  ASSERT_EQ(device.maps, 1);
  expect_the_block_asked_for();
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(device.fd, -1) << "the descriptor is still open";
  EXPECT_EQ(pi_mmio_gpio, static_cast<volatile uint32_t *>(device.page));

  // Mapped for good: a second call opens and maps nothing.
  EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(device.maps, 1);
  EXPECT_EQ(pi_mmio_gpio, static_cast<volatile uint32_t *>(device.page));
}

struct Failure {
  const char *name;
  int openError;
  bool mapFails;
  int result;
  int maps;
};

void PrintTo(const Failure &f, std::ostream *out) { *out << f.name; }

class MmioInitFailure : public MmioInit, public testing::WithParamInterface<Failure> {};

TEST_P(MmioInitFailure, LeavesThePointerNullAndTheNextCallTriesAgain) {
  const Failure f = GetParam();
  device.openError = f.openError;
  device.mapFails = f.mapFails;
  EXPECT_EQ(pi_mmio_init(), f.result);
  EXPECT_EQ(pi_mmio_gpio, nullptr);
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(device.maps, f.maps);
  if (f.maps > 0) {
    expect_the_block_asked_for();
  }
  EXPECT_EQ(device.fd, -1) << "the descriptor is still open";

  device.openError = 0;
  device.mapFails = false;
  EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(device.opens, 2);
  EXPECT_EQ(device.maps, f.maps + 1);
  EXPECT_EQ(device.fd, -1) << "the descriptor is still open";
  EXPECT_EQ(pi_mmio_gpio, static_cast<volatile uint32_t *>(device.page));
}

INSTANTIATE_TEST_SUITE_P(Failures, MmioInitFailure,
                         testing::Values(Failure{"OpenDenied", EACCES, false, PI_MMIO_OPEN_FAILED, 0},
                                         Failure{"NoDevice", ENOENT, false, PI_MMIO_OPEN_FAILED, 0},
                                         Failure{"MapRefused", 0, true, PI_MMIO_MAP_FAILED, 1}),
                         [](const testing::TestParamInfo<Failure> &info) {
                           return std::string(info.param.name);
                         });

struct RefusedRead {
  const char *name;
  int type;
  int pin;
  int openError;
  bool mapFails;
  int status;
  int opens;  // a read refused for its arguments does not even try the map
};

void PrintTo(const RefusedRead &r, std::ostream *out) { *out << r.name; }

class ReadWithoutTheMap : public MmioInit, public testing::WithParamInterface<RefusedRead> {};

// With the pointer null, any register access would fault; so would the test.
TEST_P(ReadWithoutTheMap, ReturnsAtOnceWithZeroOutputsAndNoWaitOrSchedulingChange) {
  const RefusedRead r = GetParam();
  device.openError = r.openError;
  device.mapFails = r.mapFails;
  float humidity = 12.5f;
  float temperature = -7.25f;
  timingCalls = 0;
  countTiming = true;
  const int status = pi_dht_read(r.type, r.pin, &humidity, &temperature);
  countTiming = false;
  EXPECT_EQ(status, r.status);
  EXPECT_EQ(humidity, 0.0f);
  EXPECT_EQ(temperature, 0.0f);
  EXPECT_EQ(timingCalls, 0) << "clock or scheduling calls";
  EXPECT_EQ(device.opens, r.opens);
  EXPECT_EQ(pi_mmio_gpio, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadWithoutTheMap,
    testing::Values(
        RefusedRead{"OpenDenied", DHT_TYPE_DHT22, 4, EACCES, false, DHT_READ_NO_GPIO, 1},
        RefusedRead{"MapRefused", DHT_TYPE_DHT11, 4, 0, true, DHT_READ_NO_GPIO, 1},
        RefusedRead{"PinPastBank0", DHT_TYPE_DHT22, 32, 0, false, DHT_READ_BAD_ARGUMENT, 0},
        RefusedRead{"UnknownType", DHT_TYPE_AM2302, 4, 0, false, DHT_READ_BAD_ARGUMENT, 0}),
    [](const testing::TestParamInfo<RefusedRead> &info) { return std::string(info.param.name); });

}  // namespace
