#!/usr/bin/env bash
# The things a developer does here, each with all of its own set-up:
#   ./dev.sh demo   build dht-read and read a simulated sensor on a simulated board
#   ./dev.sh test   build everything and run every test suite
#   ./dev.sh fuzz [SECONDS]   libFuzzer over dht-read's parsers, SECONDS each (60)
# Run as root on a fresh Debian machine and missing packages are installed with
# apt-get, one line saying what; as another user the missing ones are named,
# with the command that installs them, and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

# What each command runs, and so installs. The build checks the same needs
# per option (cmake/dht_prerequisites.cmake) and names what is missing.
demo_packages=(cmake make g++)
test_packages=(cmake make g++ binutils libgtest-dev libgmock-dev googletest
  openjdk-17-jdk-headless junit5
  # the Pi's own builds (32-bit and 64-bit) and the ARM test builds, run under emulation
  g++-arm-linux-gnueabihf g++-arm-linux-gnueabi libc6-dev-armhf-cross libc6-dev-armel-cross
  g++-aarch64-linux-gnu libc6-dev-arm64-cross
  qemu-user
  # the Debian package: its manual page, its lint, the consumers' pkg-config,
  # its service's check (systemd-analyze)
  help2man lintian pkgconf systemd
  # the style checks (git lists the files they check)
  git clang-format clang-tidy
  # the clean-room test: a pristine Debian root; the service's test boots
  # one with systemd (systemd-nspawn) and enters it (nsenter)
  debootstrap systemd-container util-linux)
# The fuzz targets: clang and its libFuzzer.
fuzz_packages=(cmake make clang libclang-rt-14-dev)
# dht-read's optional features: the packages each one's build and tests need
# (its library's headers, a server its tests talk to). A new feature adds
# its packages here, and its needs under its option in
# cmake/dht_prerequisites.cmake.
feature_packages=(
  # MQTT (DHT_MQTT): libmosquitto, and for its tests a real broker and its
  # clients, a JSON parser, and openssl for the TLS tests' certificates
  libmosquitto-dev mosquitto mosquitto-clients nlohmann-json3-dev openssl)
test_packages+=("${feature_packages[@]}")

install_missing() {
  local missing=() package log
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: missing packages: ${missing[*]}" >&2
    echo "dev.sh: install them as root, then run this again:" >&2
    echo "  su -c 'apt-get install ${missing[*]}'    (or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  echo "dev.sh: updating the package lists (apt-get update)"
  if ! apt-get -o DPkg::Lock::Timeout=600 update >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "dev.sh: apt-get update failed" >&2
    exit 1
  fi
  echo "dev.sh: installing ${#missing[@]} packages and what they need (apt-get install): ${missing[*]}"
  if ! apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" \
      >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "dev.sh: apt-get install failed" >&2
    exit 1
  fi
  rm -f "$log"
}

# Configures a preset: its messages and errors (standard error) show, the
# rest goes to build/PRESET.configure.log.
configure() {
  local preset=$1
  mkdir -p build
  if ! cmake --preset "$preset" >"build/$preset.configure.log"; then
    echo "dev.sh: configuring $preset failed; its output: build/$preset.configure.log" >&2
    exit 1
  fi
}

# Configure, build and (with "test") run the tests of one preset.
run_preset() {
  local preset=$1 action=$2
  echo "== preset $preset"
  configure "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$action" = test ]; then
    ctest --preset "$preset" -j "$jobs"
  fi
}

# A release workflow as BUILDING.md gives it (configure, build, test,
# package), on all the job slots.
run_workflow() {
  local workflow=$1
  echo "== workflow $workflow"
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$workflow"
}

# The tree's style: clang-format (.clang-format) on every C and C++ file; then,
# after the default preset's build (its compile_commands.json and generated
# headers), clang-tidy (.clang-tidy: naming and the bug-prone checks) on every
# file that build compiles.
check_style() {
  echo "== style"
  local here=$PWD areas='(source|simboard|tests|tools|java)'
  local report files=()
  # Without the list the checks would check nothing (clang-format given no
  # file reads standard input), so no list is a failure.
  local listing
  if ! listing=$(git ls-files '*.c' '*.cpp' '*.h' 2>&1); then
    echo "$listing" >&2
    echo "dev.sh: the style check cannot list the tree's files (git ls-files failed:" \
      "git is needed, in a git checkout)" >&2
    exit 1
  fi
  mapfile -t files <<<"$listing"
  if [ -z "$listing" ] || [ ${#files[@]} -eq 0 ]; then
    echo "dev.sh: the style check found no C or C++ files to check" >&2
    exit 1
  fi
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

# The README's first commands, its Pi-side recipes, BUILDING.md's package
# lists and the default build's package on a pristine Debian 12 root
# (tests/clean_room/clean_room_test.sh), which is made once with debootstrap
# and kept in build/clean-room. Needs root for chroot.
check_clean_room() {
  echo "== clean room"
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: SKIPPED the clean-room test: it needs root (debootstrap, chroot)" >&2
    clean_room_skipped=1
    return 0
  fi
  local package=(build/default/tests/package/deb/pi-dht_*.deb)
  [ -f "${package[0]}" ] || package=()
  ./tests/clean_room/clean_room_test.sh . build/clean-room "${package[@]}"
}
clean_room_skipped=0

# The service under a real systemd: the clean room's Debian 12 root booted
# with systemd-nspawn, the default build's package installed in it with apt
# (tests/service/systemd_service_test.sh). Needs root; the script itself
# says when this machine cannot boot a container, and skips.
check_service_under_systemd() {
  echo "== the service under systemd"
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: SKIPPED the service's test under systemd: it needs root (systemd-nspawn)" >&2
    clean_room_skipped=1
    return 0
  fi
  local package=(build/default/tests/package/deb/pi-dht_*.deb)
  if [ ! -f "${package[0]}" ]; then
    echo "dev.sh: no package from the default build for the service's test" >&2
    exit 1
  fi
  timeout 900 ./tests/service/systemd_service_test.sh build/clean-room "${package[0]}"
}

# libFuzzer over each parser of dht-read (tests/fuzz), for SECONDS each; the
# corpora are kept in build/fuzz-corpus and a crash's input in build/fuzz.
run_fuzz() {
  local seconds=$1 target
  configure fuzz
  cmake --build --preset fuzz -j "$jobs"
  for target in options config mqtt_url credentials; do
    echo "== fuzz $target ($seconds s)"
    mkdir -p "build/fuzz-corpus/$target"
    (cd build/fuzz && "./tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      "../fuzz-corpus/$target")
  done
  echo "dev.sh: the fuzz targets found nothing in $seconds s each"
}

case "${1:-}" in
  demo)
    install_missing "${demo_packages[@]}"
    configure tool
    cmake --build --preset tool -j "$jobs" --target dht-read
    ./build/tool/tools/dht-read/dht-read --simulate
    ;;
  test)
    install_missing "${test_packages[@]}"
    run_preset default test
    check_style
    check_clean_room
    check_service_under_systemd
    run_preset sanitize test
    run_preset tsan test               # the inits and the board lock from many threads, under ThreadSanitizer
    run_workflow pi-release            # the library as shipped for the Pi, its checks, the armhf .deb
    run_preset armhf-tests test        # every test, ARM hard-float, under qemu-arm
    run_preset armel-armv6-tests test  # every test on the ARM1176 CPU model, under qemu-arm
    run_workflow pi64-release          # the library and the arm64 .deb for 64-bit Raspberry Pi OS, their checks
    run_workflow host-release          # the x86-64 release and its amd64 .deb
    run_preset aarch64-tests test      # every test on the Cortex-A53 CPU model, under qemu-aarch64
    if [ "$clean_room_skipped" -eq 1 ]; then
      echo "dev.sh: all passed, but the clean-room test was skipped (not root)"
    else
      echo "dev.sh: all passed"
    fi
    ;;
  fuzz)
    seconds=${2:-60}
    case $seconds in
      '' | *[!0-9]*) echo "usage: ./dev.sh fuzz [SECONDS]" >&2; exit 2 ;;
    esac
    install_missing "${fuzz_packages[@]}"
    run_fuzz "$seconds"
    ;;
  *)
    echo "usage: ./dev.sh demo | test | fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
