#!/usr/bin/env bash
# The README's first commands and its build-on-the-Pi recipes, run on a
# pristine Debian 12 root as a new user would run them there:
#
#   demo  as root, the Quick start's ./dev.sh demo, which must install what
#         it needs and print the reading the README shows;
#   pi    root installs the README's packages for the Pi-side build (and
#         nothing else), then an ordinary user builds dht-read with the
#         README's recipe and reads a simulated sensor; then root installs
#         the packages of BUILDING.md's Java recipe and the user builds the
#         jar and the example with that recipe;
#   release  root installs BUILDING.md's packages for host-release, the user
#         configures that preset; then the same for pi-release (rpi-armv6)
#         and pi64-release (rpi-aarch64). Configure is where a build finds
#         what it needs: building them all would take many minutes more, and
#         ./dev.sh test builds, tests and packages each of them;
#   package  (given a .deb of this machine's architecture) root installs it
#         with apt as the README does on the Pi, the user runs the installed
#         dht-read --simulate; root installs the compiler and pkg-config the
#         README names, and the user builds the README's C example with its
#         pkg-config line (not run: it would read the hardware).
#
# The root is made with debootstrap from this machine's configured Debian
# mirror once, and kept in WORK_DIR/pristine for later runs; each scenario
# runs in a copy of it, through chroot, with /proc (and a private /dev/pts)
# mounted; the mounts are undone however the script ends. The packages the
# scenarios download are kept in WORK_DIR/debs and put into each copy's apt
# cache, so that a package is downloaded once per run at most.
#
# Usage: clean_room_test.sh SOURCE_DIR WORK_DIR [PACKAGE.deb]
#   SOURCE_DIR  the tree under test (a git checkout: its tracked and
#               untracked files, not the ignored ones; else all but build/)
#   WORK_DIR    e.g. build/clean-room
#   PACKAGE.deb e.g. build/default/tests/package/deb/pi-dht_1.0.0_amd64.deb
# Needs root (debootstrap, chroot, mount).

set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
package=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pristine_root.sh
. "$here/pristine_root.sh"
user=builder   # the ordinary user of the scenarios

if [ "$(id -u)" -ne 0 ]; then
  echo "clean_room_test: needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi

say() { echo "clean room: $*"; }

# --- Mounts, always undone ----------------------------------------------

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  mounts=()
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Removes a copy of the root, never while anything is mounted inside it.
remove_root() {
  local root=$1
  [ -e "$root" ] || return 0
  if grep -q " $root/" /proc/mounts; then
    echo "clean_room_test: $root still has mounts; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
}

# --- The pristine root ------------------------------------------------------

pristine=$work/pristine
make_pristine_root "$pristine" "$work/debootstrap.log" || exit 1
mkdir -p "$work/debs"

# --- Helpers ------------------------------------------------------------------

# A fresh copy of the pristine root in $root, with /proc mounted and the
# run's downloaded packages in its apt cache. (Not in a subshell: the mount
# is recorded for the cleanup.)
new_root() {
  root=$work/$1
  remove_root "$root"
  cp -a "$pristine" "$root"
  rm -f "$root/.complete"
  # This machine's name servers as they are now (the root may be older).
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  find "$work/debs" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
  mount -t proc proc "$root/proc"
  mounts+=("$root/proc")
  # A private instance of the pseudo-terminals, for apt's log.
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mounts+=("$root/dev/pts")
}

# new_root, with the ordinary user and the tree under test in its home
# (/home/$user/pi_dht); apt-get's questions are answered yes, as a user at a
# terminal would answer the README's apt-get lines.
new_root_with_user() {
  new_root "$1"
  chroot "$root" useradd --create-home --shell /bin/bash "$user"
  copy_tree "$root/home/$user/pi_dht" "$(chroot "$root" id -u "$user"):$(chroot "$root" id -g "$user")"
  echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90clean-room-yes"
}

# Keeps what a root downloaded for the next one, and removes it.
done_with_root() {
  local root=$1
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -u -t "$work/debs/" {} +
  cleanup
  remove_root "$root"
}

# The tree under test, copied to DIRECTORY in a root, owned by OWNER.
copy_tree() {
  local destination=$1 owner=$2
  mkdir -p "$destination"
  if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
      | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$destination"
  else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -xf - -C "$destination"
  fi
  chown -R "$owner" "$destination"
}

# Runs a shell script in a root as USER (root or the ordinary user), in a
# login's environment, with no terminal and no standard input, as CI would.
run_in() {
  local root=$1 as=$2 directory=$3 script=$4 home ids
  if [ "$as" = root ]; then home=/root; else home=/home/$as; fi
  ids=$(chroot "$root" id -u "$as"):$(chroot "$root" id -g "$as")
  chroot --userspec="$ids" "$root" /usr/bin/env -i HOME="$home" USER="$as" LOGNAME="$as" \
    SHELL=/bin/bash LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "set -e; cd $directory; $script" </dev/null
}

# A recipe of README.md, or (with a second argument) of another document.
recipe() {
  sh "$here/../readme/readme_recipe.sh" "$source_dir/${2:-README.md}" "$1"
}

failures=()
fail() {
  echo "clean room: FAIL: $*"
  failures+=("$*")
}

# --- demo: root, ./dev.sh demo --------------------------------------------

demo_scenario() {
  local root output expected quick_start demo_status=0
  quick_start=$(recipe quick-start) || {
    fail "demo: the README's Quick start has no marked recipe"
    return
  }
  expected=$(recipe demo-output) || {
    fail "demo: the README does not show the demo's output"
    return
  }
  grep -qx './dev.sh demo.*' <<<"$quick_start" || {
    fail "demo: no ./dev.sh demo in the Quick start"
    return
  }
  new_root demo-root
  copy_tree "$root/root/pi_dht" root:root
  say "demo: as root, ./dev.sh demo"
  output=$(run_in "$root" root /root/pi_dht "$(grep -x './dev.sh demo.*' <<<"$quick_start")" 2>&1) \
    || demo_status=$?
  # All it printed but make's progress lines.
  grep -v '^\[ *[0-9]*%\]' <<<"$output" | sed 's/^/    /'
  if [ "${demo_status:-0}" -ne 0 ]; then
    fail "demo: ./dev.sh demo failed as root on a pristine Debian 12"
  elif [ "$(tail -n 1 <<<"$output")" != "$expected" ]; then
    fail "demo: its last line is not the README's \"$expected\""
  else
    say "demo: ok: $(tail -n 1 <<<"$output")"
  fi
  done_with_root "$root"
}

# --- pi: root installs the README's packages, the user builds --------------

# Runs the recipe NAME of DOCUMENT (README.md if not given) in ROOT as AS,
# showing its output only on failure (else its last line, in $last_line);
# returns its status.
run_recipe() {
  local root=$1 as=$2 directory=$3 name=$4 document=${5:-README.md} script output
  script=$(recipe "$name" "$document") || return 1
  say "as $as, $document's $name:"
  sed 's/^/    /' <<<"$script"
  if ! output=$(run_in "$root" "$as" "$directory" "$script" 2>&1); then
    echo "$output" | tail -n 40
    return 1
  fi
  last_line=$(tail -n 1 <<<"$output")
  echo "    → ${last_line:-(no output)}"
}

# With only the build tools installed, a configure of everything (the
# package too) fails once, naming every missing package in one apt-get line.
missing_named_at_once() {
  local root=$1 output line package
  say "as $user, a configure of everything with only the build tools installed"
  if output=$(run_in "$root" "$user" "/home/$user/pi_dht" \
      "cmake -S . -B build/everything -DDHT_BUILD_PACKAGE=ON" 2>&1); then
    echo "$output" | tail -n 20
    echo "clean room: it succeeded"
    return 1
  fi
  line=$(grep -E '^ *apt-get install ' <<<"$output" || true)
  echo "    → $line"
  for package in openjdk-17-jdk-headless libgtest-dev junit5 help2man lintian pkgconf libmosquitto-dev; do
    if ! grep -qw -- "$package" <<<"$line"; then
      echo "$output" | tail -n 30
      echo "clean room: $package is not in it"
      return 1
    fi
  done
}

pi_scenario() {
  local root
  new_root_with_user pi-root
  if ! run_recipe "$root" root / pi-packages; then
    fail "pi: root could not install the README's packages"
  elif ! run_recipe "$root" "$user" "/home/$user/pi_dht" pi-build; then
    fail "pi: the README's build on the Pi failed with only its packages installed"
  elif [ "$last_line" != "$(recipe demo-output)" ]; then
    fail "pi: the build's dht-read --simulate did not print the README's reading"
  elif ! missing_named_at_once "$root"; then
    fail "pi: a configure that lacks packages did not name them all in one apt-get line"
  elif ! run_recipe "$root" root / pi-java-packages BUILDING.md; then
    fail "pi: root could not install BUILDING.md's packages for the Java build"
  elif ! run_recipe "$root" "$user" "/home/$user/pi_dht" pi-java-build BUILDING.md; then
    fail "pi: BUILDING.md's Java build on the Pi failed with only its packages installed"
  else
    say "pi: ok"
  fi
  done_with_root "$root"
}

# --- release: BUILDING.md's package lists, each preset configured -----------

# Configures PRESET in ROOT as the user; returns its status.
configure_preset() {
  local root=$1 preset=$2 output
  say "as $user, cmake --preset $preset"
  if ! output=$(run_in "$root" "$user" "/home/$user/pi_dht" "cmake --preset $preset" 2>&1); then
    echo "$output" | tail -n 30
    return 1
  fi
}

release_scenario() {
  local root
  new_root_with_user release-root
  if ! run_recipe "$root" root / host-release-packages BUILDING.md; then
    fail "release: root could not install BUILDING.md's packages for host-release"
  elif ! configure_preset "$root" host-release; then
    fail "release: host-release does not configure with BUILDING.md's packages"
  elif ! run_recipe "$root" root / pi-release-packages BUILDING.md; then
    fail "release: root could not install BUILDING.md's packages for pi-release"
  elif ! configure_preset "$root" rpi-armv6; then
    fail "release: rpi-armv6 (pi-release) does not configure with BUILDING.md's packages"
  elif ! configure_preset "$root" rpi-aarch64; then
    fail "release: rpi-aarch64 (pi64-release) does not configure with BUILDING.md's packages"
  else
    say "release: ok"
  fi
  done_with_root "$root"
}

# --- package: the .deb installed, dht-read and a C caller -------------------

package_scenario() {
  local root output
  if [ -z "$package" ]; then
    say "package: SKIPPED (no .deb given)"
    return
  fi
  new_root_with_user package-root
  cp "$package" "$root/root/"
  say "as root, apt install ./$(basename "$package")"
  if ! output=$(run_in "$root" root /root "apt install ./$(basename "$package")" 2>&1); then
    echo "$output" | tail -n 30
    fail "package: it does not install on a pristine Debian 12"
    done_with_root "$root"
    return
  fi
  say "as $user, dht-read --simulate"
  if ! output=$(run_in "$root" "$user" "/home/$user" "dht-read --simulate" 2>&1) \
      || [ "$output" != "$(recipe demo-output)" ]; then
    echo "$output"
    fail "package: the installed dht-read --simulate did not print the README's reading"
  elif ! run_in "$root" root / "apt-get install gcc pkgconf" >/dev/null 2>&1; then
    fail "package: root could not install gcc and pkgconf"
  elif ! recipe c-example >"$root/home/$user/app.c"; then
    fail "package: the README has no C example"
  elif ! run_recipe "$root" "$user" "/home/$user" c-build; then
    fail "package: the README's C example does not build with its pkg-config line"
  else
    say "package: ok"
  fi
  done_with_root "$root"
}

demo_scenario
pi_scenario
release_scenario
package_scenario

if [ ${#failures[@]} -gt 0 ]; then
  echo "clean room: ${#failures[@]} failed ($((SECONDS / 60)) min $((SECONDS % 60)) s):" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
say "all passed ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
