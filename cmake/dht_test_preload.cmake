# The preload of a test process: the one place that says what a test program
# or a test JVM loads ahead of everything else, and how.
#
#   dht_test_preload(<prefix> [JVM <libjsig>])
#
# sets <prefix>_LIBRARIES (the LD_PRELOAD list) and <prefix>_ENVIRONMENT (the
# entries to give the process, for a test's ENVIRONMENT property or env):
#
# - deny_devmem (tests/platform), always: it refuses the real /dev/mem and
#   /dev/gpiomem*, which a test process running as root could open;
# - for a JVM, HotSpot's signal chaining (libjsig) before it: with it a
#   SIGSEGV handler that test code installs (the simulated board traps the
#   register accesses) is called for the faults the JVM does not claim,
#   instead of replacing the JVM's own;
# - in a sanitizer build, the ASan runtime first, as it must be the first
#   library of the process; a JVM is also told to leave the fault signals to
#   itself (and the board) and not to take its memory, kept until exit, for
#   leaks;
# - under qemu the variable is meant for the emulated program, not for the
#   emulator (QEMU_SET_ENV; a JVM started through qemu takes -E instead).
function(dht_test_preload prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "JVM" "")
  set(libraries $<TARGET_FILE:deny_devmem>)
  set(environment)
  if(arg_JVM)
    set(libraries ${arg_JVM}:${libraries})
  endif()
  if(DHT_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(libraries ${asan_runtime}:${libraries})
    if(arg_JVM)
      list(APPEND environment
        "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu")
    list(PREPEND environment "QEMU_SET_ENV=LD_PRELOAD=${libraries}")
  else()
    list(PREPEND environment "LD_PRELOAD=${libraries}")
  endif()
  set(${prefix}_LIBRARIES ${libraries} PARENT_SCOPE)
  set(${prefix}_ENVIRONMENT ${environment} PARENT_SCOPE)
endfunction()
