#!/usr/bin/env bash
# The pi-dht@ service as a Pi owner runs it, under a real systemd: a copy of
# the clean room's pristine Debian 12 root with mosquitto in it, booted with
# systemd as PID 1 (systemd-nspawn -b, a network of its own: loopback only),
# the package installed there with apt, then its whole life:
#
#   no group gpio before the install, one after; a start that returns once
#   the service is ready, readings seen by a subscriber, the status line;
#   a stop (retained "offline"), a restart, an upgrade that restarts the
#   running instance on the new program, kill -9 (the last will, a restart
#   after 30 s); a broken configuration and a wrong password (their exit
#   statuses 2 and 6, a failed start, no restart); the journal's priorities
#   (journalctl -p warning); systemd-analyze security no worse than 1.7; and
#   apt purge leaving no process, enable link, unit or file of the package's.
#   The README's service recipes (service-enable, service-errors,
#   service-remove) are run as written, with sudo as a Pi owner types them.
#
# The readings come from the simulated board (the configuration's
# "simulate"): nothing here touches GPIO hardware. Every wait is bounded.
#
# Usage: systemd_service_test.sh WORK_DIR PACKAGE.deb
#   WORK_DIR  e.g. build/clean-room (its pristine root is made there once,
#             as the clean-room test makes it, if it is not there yet)
# Needs root; skipped, with a line that says so, where this machine cannot
# boot a container.

set -euo pipefail
work=$(mkdir -p "$1" && cd "$1" && pwd)
package=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../README.md
# shellcheck source=../clean_room/pristine_root.sh
. "$here/../clean_room/pristine_root.sh"

say() { echo "service test: $*"; }
skip() {
  echo "service test: SKIPPED: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, systemd-nspawn)"
command -v systemd-nspawn >/dev/null || skip "no systemd-nspawn (apt-get install systemd-container)"
command -v nsenter >/dev/null || skip "no nsenter (util-linux)"
[ -f "$package" ] || { echo "service test: no package $package" >&2; exit 1; }

make_pristine_root "$work/pristine" "$work/debootstrap.log"
root=$work/service-root
nspawn_pid=
leader=

cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    # SIGTERM: nspawn asks the container's systemd to power off.
    kill "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 30); do
      kill -0 "$nspawn_pid" 2>/dev/null || break
      sleep 1
    done
    kill -9 "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  if grep -q " $root/" /proc/mounts; then
    grep " $root/" /proc/mounts | awk '{ print $2 }' | sort -r | xargs -r -n 1 umount -l || true
  fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The root: mosquitto in it, the package beside it -------------------------

rm -rf --one-file-system "$root"
cp -a "$work/pristine" "$root"
rm -f "$root/.complete"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$work/debs"
find "$work/debs" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
say "installing mosquitto, its clients and sudo in the root (chroot, apt-get)"
mount -t proc proc "$root/proc"
if ! chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    mosquitto mosquitto-clients sudo >"$work/service-apt.log" 2>&1; then
  tail -n 20 "$work/service-apt.log"
  echo "service test: mosquitto could not be installed in the root" >&2
  exit 1
fi
umount "$root/proc"
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -u -t "$work/debs/" {} +
cp "$package" "$root/root/"
deb=/root/$(basename "$package")

# A broker on 1883 for anyone (the service's), and on 1884 one that wants a
# login (the wrong password's).
cat >"$root/etc/mosquitto/conf.d/service-test.conf" <<'EOF'
per_listener_settings true
listener 1883 127.0.0.1
allow_anonymous true
listener 1884 127.0.0.1
allow_anonymous false
password_file /etc/mosquitto/passwd
EOF
chroot "$root" mosquitto_passwd -b -c /etc/mosquitto/passwd pi right-password
chroot "$root" chown mosquitto: /etc/mosquitto/passwd

# --- Booted ------------------------------------------------------------------

say "booting the root with systemd as PID 1 (systemd-nspawn -b)"
systemd-nspawn --register=no --keep-unit --private-network --console=passive \
  -D "$root" -b </dev/null >"$work/service-boot.log" 2>&1 &
nspawn_pid=$!
for _ in $(seq 1 60); do
  leader=$(pgrep -P "$nspawn_pid" | head -n 1 || true)
  [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ] && break
  kill -0 "$nspawn_pid" 2>/dev/null || break
  leader=
  sleep 1
done
if [ -z "$leader" ]; then
  tail -n 20 "$work/service-boot.log"
  skip "this machine could not boot the root with systemd-nspawn -b (its log above)"
fi

# A command in the booted system, as root at its shell.
inside() {
  nsenter -t "$leader" -m -u -i -n -p -- /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "$1"
}
state=$(inside 'timeout 90 systemctl is-system-running --wait' 2>&1 || true)
say "booted: $state"
case $state in
  running | degraded) ;;
  *) skip "the booted root did not come up ($state)" ;;
esac

failures=()
fail() {
  echo "service test: FAIL: $*"
  failures+=("$*")
}
ok() { echo "service test: ok: $*"; }

# A recipe of the README, run in the booted system as written (as root,
# whose sudo asks nothing); its output in $recipe_output.
recipe_output=
run_recipe() {
  local script
  script=$(sh "$here/../readme/readme_recipe.sh" "$readme" "$1") || {
    fail "the README has no recipe $1"
    return 1
  }
  say "the README's $1:"
  sed 's/^/    /' <<<"$script"
  recipe_output=$(inside "set -e; $script" 2>&1)
}

# A unit's property.
property() { inside "systemctl show -P $2 $1" || true; }

# --- The package and the group ---------------------------------------------------

if inside 'getent group gpio' >/dev/null; then
  fail "a group gpio before the package was installed (the root is not Debian's own)"
fi
say "apt install $deb"
if ! inside "apt-get install -y $deb" >"$work/service-install.log" 2>&1; then
  tail -n 20 "$work/service-install.log"
  fail "the package does not install"
  exit 1
fi
if inside 'getent group gpio' >/dev/null; then
  ok "the install made the group gpio"
else
  fail "no group gpio after the install"
fi

# --- Start, readings, status ---------------------------------------------------------

inside "printf 'sensor = 22:4\nevery = 2\nsimulate\nmqtt = mqtt://localhost\n' >/etc/pi-dht/home.conf"
if run_recipe service-enable; then
  ok "the README's service-enable"
else
  echo "$recipe_output"
  inside 'journalctl -u pi-dht@home --no-pager | tail -n 20' || true
  fail "the README's service-enable failed"
fi
# The instance's topics: pi_dht/HOST/... or, with the instance in them,
# pi_dht/MACHINE/home/...
topics() {  # the topic's last levels
  echo "-t 'pi_dht/+/$1' -t 'pi_dht/+/home/$1'"
}
reading=$(inside "timeout 20 mosquitto_sub -h localhost $(topics gpio4/state) -C 1" || true)
case $reading in
  *'"temperature":21.5'*) ok "a subscriber sees a reading: $reading" ;;
  *) fail "no reading reached a subscriber (got '$reading')" ;;
esac
status=$(property pi-dht@home.service StatusText)
case $status in
  *"last reading:"*"MQTT: publishing to"*) ok "the status line: $status" ;;
  *) fail "the status line is '$status'" ;;
esac
availability() {
  inside "timeout 10 mosquitto_sub -h localhost $(topics availability) -C 1 -W 5" || true
}
[ "$(availability)" = online ] && ok "availability online" || fail "availability not online"

# --- Stop, restart, upgrade, kill -9 --------------------------------------------------------

inside 'timeout 60 systemctl stop pi-dht@home'
[ "$(availability)" = offline ] && ok "stopped: availability offline (retained)" ||
  fail "after the stop availability is not offline"
inside 'timeout 60 systemctl restart pi-dht@home'
[ "$(property pi-dht@home.service ActiveState)" = active ] && [ "$(availability)" = online ] &&
  ok "restarted: active and online" || fail "systemctl restart: not active and online"

before=$(property pi-dht@home.service MainPID)
inside "dpkg -i $deb" >"$work/service-upgrade.log" 2>&1 || fail "dpkg -i over the installed package failed"
after=$(property pi-dht@home.service MainPID)
if [ "$after" != "$before" ] && [ "$after" != 0 ] &&
    inside "readlink /proc/$after/exe" | grep -qx /usr/bin/dht-read; then
  ok "the upgrade restarted the running instance on the new program ($before → $after)"
else
  fail "after the upgrade the instance runs as before ($before → $after)"
fi

inside "timeout 60 mosquitto_sub -h localhost $(topics availability) -C 2 >/tmp/will" &
watcher=$!
sleep 1
inside 'systemctl kill -s KILL pi-dht@home'
wait "$watcher" || true
# (A subscriber that came late still sees the will: it is retained.)
inside 'grep -qx offline /tmp/will' && ok "kill -9: the last will says offline" ||
  fail "kill -9: no offline from the last will"
say "waiting for the restart after kill -9 (RestartSec=30)"
for _ in $(seq 1 50); do
  [ "$(property pi-dht@home.service NRestarts)" -ge 1 ] &&
    [ "$(property pi-dht@home.service ActiveState)" = active ] && break
  sleep 1
done
[ "$(property pi-dht@home.service NRestarts)" -ge 1 ] &&
  [ "$(property pi-dht@home.service ActiveState)" = active ] &&
  ok "restarted after kill -9" || fail "not restarted after kill -9"

# --- Refusals: a failed start, its exit status, no restart ------------------------------------

refused() {  # NAME, expected exit status, what
  local name=$1 expected=$2 what=$3 unit=pi-dht@$1.service
  if inside "timeout 60 systemctl start $unit" >/dev/null 2>&1; then
    fail "$what: systemctl start succeeded"
  fi
  sleep 2
  local exit_status restarts active
  exit_status=$(property "$unit" ExecMainStatus)
  restarts=$(property "$unit" NRestarts)
  active=$(property "$unit" ActiveState)
  if [ "$exit_status" = "$expected" ] && [ "$restarts" = 0 ] && [ "$active" = failed ]; then
    ok "$what: the start failed, exit status $exit_status, no restart"
  else
    fail "$what: exit status $exit_status (expected $expected), $restarts restarts, $active"
    inside "journalctl -u $unit --no-pager | tail -n 10" || true
  fi
}
inside "printf 'sensor = 22:99\nevery = 2\nsimulate\n' >/etc/pi-dht/broken.conf"
refused broken 2 "a broken configuration"
inside "printf 'sensor = 22:4\nevery = 2\nsimulate\nmqtt = mqtt://localhost:1884\n' >/etc/pi-dht/refused.conf"
inside "printf 'username=pi\npassword=wrong-password\n' | install -m 600 /dev/stdin /etc/pi-dht/refused.credentials"
refused refused 6 "a wrong password"

# --- The journal's priorities ----------------------------------------------------------------

errors=$(inside 'journalctl -u pi-dht@broken -p err -o cat --no-pager' || true)
if grep -q '^dht-read: ' <<<"$errors"; then
  ok "the broken configuration's message is an error in the journal"
else
  fail "no error from dht-read in journalctl -p err -u pi-dht@broken: $errors"
fi
if run_recipe service-errors && ! grep -q 'temperature' <<<"$recipe_output"; then
  ok "the README's service-errors: no reading among the warnings"
else
  fail "the README's service-errors: $recipe_output"
fi

# --- The sandbox ------------------------------------------------------------------------------

exposure=$(inside 'systemd-analyze security pi-dht@home.service --no-pager' 2>&1 |
  sed -n 's/.*Overall exposure level for pi-dht@home.service: \([0-9.]*\).*/\1/p')
if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 1.7) }'; then
  ok "systemd-analyze security: $exposure"
else
  fail "systemd-analyze security: '$exposure', more than 1.7"
fi

# --- apt purge --------------------------------------------------------------------------------

# apt's question answered yes, as the user at the terminal would.
inside 'echo "APT::Get::Assume-Yes \"true\";" >/etc/apt/apt.conf.d/90service-test-yes'
run_recipe service-remove || { echo "$recipe_output" | tail -n 20; fail "the README's service-remove failed"; }
left=$(inside 'pgrep -a dht-read; ls -l /etc/systemd/system/*.wants/pi-dht@* 2>/dev/null;
  ls /lib/systemd/system/pi-dht@.service /usr/lib/sysusers.d/pi-dht.conf /usr/bin/dht-read \
    /etc/pi-dht/example.conf 2>/dev/null; systemctl list-units --all --plain --no-legend "pi-dht@*"' ||
  true)
if [ -z "$left" ]; then
  ok "apt purge: no process, enable link, unit or file of the package left"
else
  fail "apt purge left: $left"
fi

if [ ${#failures[@]} -gt 0 ]; then
  echo "service test: ${#failures[@]} failed ($SECONDS s):" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
say "all passed ($SECONDS s)"
