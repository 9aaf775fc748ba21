/*
 * What the cross toolchain's start files and static runtime pieces gave the
 * program, for the ARM1176 start code (start.S), compiled as the program is.
 * Everything here is hidden: the program keeps it to itself.
 */
#include <errno.h>
#include <signal.h>
#include <stddef.h>

typedef void (*DhtConstructor)(int, char **, char **);

/* Bounds of the program's constructor table, from the linker. */
extern const DhtConstructor __init_array_start[];
extern const DhtConstructor __init_array_end[];

void _init(void);
void dht_run_constructors(int argc, char **argv, char **envp);
int __cxa_atexit(void (*function)(void *), void *argument, void *dsoHandle);

/* The handle of the program in __cxa_atexit's registrations (the C++
 * destructors of static objects), as crtbeginS.o defines it. */
void *__dso_handle = &__dso_handle;

/* The init function that start.S hands to __libc_start_main, which runs it
 * before main: _init, then the constructors in order, as the C library's
 * own start code ran them. (The dynamic loader has already run
 * .preinit_array.) */
void dht_run_constructors(int argc, char **argv, char **envp) {
  _init();
  const size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; i++) {
    __init_array_start[i](argc, argv, envp);
  }
}

/* atexit lives in libc_nonshared.a, not in libc.so.6, and that archive's
 * copy is ARMv7 code; this is what it does. */
int atexit(void (*function)(void)) {
  return __cxa_atexit((void (*)(void *))function, NULL, __dso_handle);
}

/* pthread_sigmask entered libc.so.6 only in glibc 2.32 (before, it was
 * libpthread's), so a program bound to it does not start on glibc 2.31
 * (Raspberry Pi OS 11). sigprocmask does the same for the calling thread,
 * internal signals left alone as well; pthread_sigmask returns the error
 * instead of setting errno. */
int pthread_sigmask(int how, const sigset_t *set, sigset_t *previous) {
  const int savedErrno = errno;
  if (sigprocmask(how, set, previous) == 0) {
    return 0;
  }
  const int error = errno;
  errno = savedErrno;
  return error;
}
