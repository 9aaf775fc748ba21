// The kernel's own answers, for code that runs where the C library's clock,
// scheduling or file functions are replaced: the simulated board (its
// real-clock mode, its thread ids), its benchmark, and test programs that
// define those functions themselves. Such definitions hide libc's for every
// caller in the process, so whatever must still reach the real clock,
// scheduler or file system goes through these direct system calls.
#ifndef SIMBOARD_REAL_CALLS_H
#define SIMBOARD_REAL_CALLS_H

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace real {

constexpr int64_t NANOS_PER_SECOND = 1000000000;

inline int clock_gettime(clockid_t clock, struct timespec *time) {
  return static_cast<int>(syscall(SYS_clock_gettime, clock, time));
}

inline int64_t monotonic_ns() {
  struct timespec now;
  real::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

inline int gettimeofday(struct timeval *time) {
  struct timespec now;
  const int result = real::clock_gettime(CLOCK_REALTIME, &now);
  time->tv_sec = now.tv_sec;
  time->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
  return result;
}

// Like libc's: the error number is the result, errno is left alone.
inline int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                           struct timespec *remain) {
  const int saved = errno;
  const long result = syscall(SYS_clock_nanosleep, clock, flags, request, remain);
  const int error = result == 0 ? 0 : errno;
  errno = saved;
  return error;
}

inline int sched_setscheduler(pid_t pid, int policy, const struct sched_param *param) {
  return static_cast<int>(syscall(SYS_sched_setscheduler, pid, policy, param));
}

inline int sched_getscheduler(pid_t pid) {
  return static_cast<int>(syscall(SYS_sched_getscheduler, pid));
}

inline int sched_getparam(pid_t pid, struct sched_param *param) {
  return static_cast<int>(syscall(SYS_sched_getparam, pid, param));
}

inline int sched_get_priority_max(int policy) {
  return static_cast<int>(syscall(SYS_sched_get_priority_max, policy));
}

inline int openat(int dirfd, const char *path, int flags, mode_t mode) {
  return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

inline int close(int fd) { return static_cast<int>(syscall(SYS_close, fd)); }

inline void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
#ifdef SYS_mmap2
  // 32-bit kernels take the offset in pages.
  return reinterpret_cast<void *>(
      syscall(SYS_mmap2, address, length, protection, flags, fd, offset >> 12));
#else
  return reinterpret_cast<void *>(
      syscall(SYS_mmap, address, length, protection, flags, fd, offset));
#endif
}

inline pid_t gettid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace real

#endif  // SIMBOARD_REAL_CALLS_H
