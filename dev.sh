#!/usr/bin/env bash
# The two things a developer does here, each with all of its own set-up:
#   ./dev.sh demo   build dht-read and read a simulated sensor on a simulated board
#   ./dev.sh test   build everything and run every test suite
# Run as root on a fresh Debian machine and missing packages are installed with
# apt-get; as another user the missing ones are named and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

demo_packages=(cmake make g++)
test_packages=(cmake make g++ binutils libgtest-dev libgmock-dev googletest
  openjdk-17-jdk-headless junit5
  # the Pi's own builds (32-bit and 64-bit) and the ARM test builds, run under emulation
  g++-arm-linux-gnueabihf g++-arm-linux-gnueabi libc6-dev-armhf-cross libc6-dev-armel-cross
  g++-aarch64-linux-gnu libc6-dev-arm64-cross
  qemu-user
  # the Debian package: its manual page, its lint, the consumers' pkg-config
  help2man lintian pkgconf
  # the style checks
  clang-format clang-tidy)

install_missing() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: missing packages: ${missing[*]}" >&2
    echo "dev.sh: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "dev.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configure, build and (with "test") run the tests of one preset.
run_preset() {
  local preset=$1 action=$2
  echo "== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$action" = test ]; then
    ctest --preset "$preset" -j "$jobs"
  fi
}

# The tree's style: clang-format (.clang-format) on every C and C++ file; then,
# after the default preset's build (its compile_commands.json and generated
# headers), clang-tidy (.clang-tidy: naming and the bug-prone checks) on every
# file that build compiles.
check_style() {
  echo "== style"
  local here=$PWD areas='(source|simboard|tests|tools|java)'
  local report files=()
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
  if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "dev.sh: clang-format would change the above; run clang-format -i on those files" >&2
    exit 1
  fi
  report=$(mktemp)
  if ! run-clang-tidy -p build/default -j "$jobs" -quiet \
      -header-filter="^$here/$areas/" "^$here/$areas/" >"$report" 2>&1; then
    grep -E -A3 '(warning|error):' "$report" >&2 || cat "$report" >&2
    rm -f "$report"
    echo "dev.sh: clang-tidy found the above" >&2
    exit 1
  fi
  rm -f "$report"
}

case "${1:-}" in
  demo)
    install_missing "${demo_packages[@]}"
    cmake --preset tool >/dev/null
    cmake --build --preset tool -j "$jobs" --target dht-read
    ./build/tool/tools/dht-read/dht-read --simulate
    ;;
  test)
    install_missing "${test_packages[@]}"
    run_preset default test
    check_style
    run_preset sanitize test
    run_preset tsan test               # the inits and the board lock from many threads, under ThreadSanitizer
    run_preset rpi-armv6 test          # the library as shipped for the Pi, and its checks
    run_preset armhf-tests test        # every test, ARM hard-float, under qemu-arm
    run_preset armel-armv6-tests test  # every test on the ARM1176 CPU model, under qemu-arm
    run_preset rpi-aarch64 test        # the library and the arm64 .deb for 64-bit Raspberry Pi OS, their checks
    run_preset aarch64-tests test      # every test on the Cortex-A53 CPU model, under qemu-aarch64
    ;;
  *)
    echo "usage: ./dev.sh demo | test" >&2
    exit 2
    ;;
esac
