// A program started by the 32-bit ARM programs' own start code
// (tools/arm1176_start_files) instead of the toolchain's: it prints what it
// sees at each step, and the test matches the whole sequence, so that a
// step that does not happen, or happens out of order, shows. What it takes
// from the start code: the constructors run before main with the program's
// arguments and environment, main's arguments, C++ exceptions (unwound
// without the toolchain's crtbegin), atexit handlers and the destructors of
// static objects at exit, and pthread_sigmask's contract (the error
// returned, errno kept).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <pthread.h>

namespace {

// What the constructor saw, printed by main (stdout is not set up for
// certain before the constructors run).
int g_constructor_argc = -1;
const char *g_constructor_first_argument = "";
bool g_constructor_saw_environment = false;

// The constructor table's entries get argc, argv and envp, as the C
// library's own start code hands them.
__attribute__((constructor)) void record_start(int argc, char **argv, char **envp) {
  g_constructor_argc = argc;
  g_constructor_first_argument = argc > 1 ? argv[1] : "";
  for (char **entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strcmp(*entry, "START_FILES_CHECK=set") == 0) {
      g_constructor_saw_environment = true;
    }
  }
}

struct StaticObject {
  StaticObject() { constructed = true; }
  ~StaticObject() { std::puts("static destructor"); }
  bool constructed = false;
};
StaticObject g_static_object;

void at_exit_handler() { std::puts("atexit handler"); }

void throw_error() { throw std::runtime_error("thrown"); }

}  // namespace

int main(int argc, char **argv) {
  std::printf("constructor: argc %d, first argument %s, environment %s, static object %s\n",
              g_constructor_argc, g_constructor_first_argument,
              g_constructor_saw_environment ? "seen" : "missing",
              g_static_object.constructed ? "constructed" : "missing");
  std::printf("main: argc %d, last argument %s\n", argc, argv[argc - 1]);
  try {
    throw_error();
  } catch (const std::runtime_error &error) {
    std::printf("caught: %s\n", error.what());
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  errno = EDOM;
  const int refused = pthread_sigmask(-1, &set, nullptr);
  const int errnoAfter = errno;
  sigset_t current;
  const int blocked = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  std::printf("pthread_sigmask: bad how %s, errno %s, block %d, SIGUSR1 %s\n",
              refused == EINVAL ? "EINVAL" : "not refused", errnoAfter == EDOM ? "kept" : "changed",
              blocked, sigismember(&current, SIGUSR1) == 1 ? "blocked" : "not blocked");

  if (std::atexit(at_exit_handler) != 0) {
    std::puts("atexit failed");
  }
  std::puts("main returns");
  return 0;
}
