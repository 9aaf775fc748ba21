/*
 * Preload shim: makes every open of a memory device ("/dev/mem",
 * "/dev/gpiomem", "/dev/gpiomem0", ...) fail with EACCES, and passes every
 * other open on to the C library unchanged. Loaded with LD_PRELOAD into a
 * process (a JVM too) whose reads must never reach the real GPIO registers;
 * pi_mmio_init then fails (with -1 on a supported board, which this machine
 * is not) and a read with -4.
 *
 * It covers the open family the library and a JVM use: open, open64, openat,
 * openat64 and their checked (fortified) forms. It is built without
 * sanitizers so that it loads into any process.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

#include "dev_mem_path.h"

#define SHIM_EXPORT __attribute__((visibility("default")))

typedef int (*open_function)(const char *, int, ...);
typedef int (*openat_function)(int, const char *, int, ...);
typedef int (*checked_open_function)(const char *, int);
typedef int (*checked_openat_function)(int, const char *, int);

/* Non-zero: tells a test program that the shim is in place before it tries
 * anything that would otherwise reach the device. */
SHIM_EXPORT int deny_devmem_active(void) { return 1; }

static int mode_given(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static int refuse(void) {
  errno = EACCES;
  return -1;
}

/* The C library's function of that name, found once (any thread may be the
 * first; they all find the same). */
static void *next_function(void **cache, const char *name) {
  void *function = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (function == NULL) {
    function = dlsym(RTLD_NEXT, name);
    __atomic_store_n(cache, function, __ATOMIC_RELEASE);
  }
  return function;
}

#define TAKE_MODE(flags)              \
  mode_t mode = 0;                    \
  if (mode_given(flags)) {            \
    va_list arguments;                \
    va_start(arguments, flags);       \
    mode = va_arg(arguments, mode_t); \
    va_end(arguments);                \
  }

#define SHIM_OPEN(name)                                                     \
  SHIM_EXPORT int name(const char *path, int flags, ...) {                  \
    static void *next;                                                      \
    TAKE_MODE(flags);                                                       \
    if (names_memory_device(AT_FDCWD, path)) {                              \
      return refuse();                                                      \
    }                                                                       \
    return ((open_function)next_function(&next, #name))(path, flags, mode); \
  }

#define SHIM_OPENAT(name)                                                            \
  SHIM_EXPORT int name(int dirfd, const char *path, int flags, ...) {                \
    static void *next;                                                               \
    TAKE_MODE(flags);                                                                \
    if (names_memory_device(dirfd, path)) {                                          \
      return refuse();                                                               \
    }                                                                                \
    return ((openat_function)next_function(&next, #name))(dirfd, path, flags, mode); \
  }

#define SHIM_CHECKED_OPEN(name)                                               \
  SHIM_EXPORT int name(const char *path, int flags) {                         \
    static void *next;                                                        \
    if (names_memory_device(AT_FDCWD, path)) {                                \
      return refuse();                                                        \
    }                                                                         \
    return ((checked_open_function)next_function(&next, #name))(path, flags); \
  }

#define SHIM_CHECKED_OPENAT(name)                                                      \
  SHIM_EXPORT int name(int dirfd, const char *path, int flags) {                       \
    static void *next;                                                                 \
    if (names_memory_device(dirfd, path)) {                                            \
      return refuse();                                                                 \
    }                                                                                  \
    return ((checked_openat_function)next_function(&next, #name))(dirfd, path, flags); \
  }

SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
SHIM_CHECKED_OPEN(__open_2)
SHIM_CHECKED_OPEN(__open64_2)
SHIM_CHECKED_OPENAT(__openat_2)
SHIM_CHECKED_OPENAT(__openat64_2)
