#!/bin/sh
# Has systemd check the package's service: the .deb unpacked into a
# throwaway root with this machine's own targets and slices (the units the
# service names), then an instance of the template verified there (its
# settings, its command in the package) and its sandbox scored.
#
# Usage: verify_service.sh DEB

set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb --extract "$deb" "$root"
units=$root/lib/systemd/system
[ -f "$units/pi-dht@.service" ] || { echo "FAIL: no lib/systemd/system/pi-dht@.service"; exit 1; }
# The package enables nothing: no links in /etc/systemd.
if [ -e "$root/etc/systemd" ]; then
  echo "FAIL: the package enables units itself:"
  find "$root/etc/systemd"
  exit 1
fi
cp -L /lib/systemd/system/*.target /lib/systemd/system/*.slice "$units/"

status=0
# Any remark fails (systemd-analyze exits 0 over an unknown setting).
remarks=$(systemd-analyze verify --man=no --generators=no --root="$root" pi-dht@example.service 2>&1) ||
  status=1
if [ -n "$remarks" ] || [ $status -ne 0 ]; then
  echo "$remarks"
  echo "FAIL: systemd-analyze verify"
  exit 1
fi
echo "ok: systemd-analyze verify pi-dht@example.service"
# Exposure 0 (locked down) to 10 (none), the threshold in tenths: the service keeps its network,
# GPIO devices and real-time priority, and little else.
systemd-analyze security --offline=yes --root="$root" --threshold=17 pi-dht@example.service ||
  { echo "FAIL: exposure above 1.7"; exit 1; }
