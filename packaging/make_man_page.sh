#!/bin/sh
# Writes the dht-read manual page from the built command's own --help (and its
# --version, once it has one), so that the help text has a single home: the
# program. In a cross build the command runs through the emulator.
#
# Usage: make_man_page.sh OUTPUT.1.gz VERSION COMMAND...
#   e.g. make_man_page.sh dht-read.1.gz 1.0.0 qemu-arm -L /usr/arm-linux-gnueabihf ./dht-read

set -eu
output=$1
version=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man names the page after the program it runs.
{
  echo '#!/bin/sh'
  printf 'exec'
  for word in "$@"; do printf " '%s'" "$word"; done
  echo ' "$@"'
} > "$work/dht-read"
chmod +x "$work/dht-read"

if "$work/dht-read" --version > /dev/null 2>&1; then
  set -- # the program states its version itself
else
  set -- "--version-string=$version"
fi
help2man --no-info --section=1 --source="pi_dht $version" \
  --name="read a DHT11, DHT22 or AM2302 sensor on a Raspberry Pi GPIO pin" \
  "$@" --output="$work/dht-read.1" "$work/dht-read"
# Debian wants manual pages compressed at the highest level, without a time stamp.
gzip -9n -c "$work/dht-read.1" > "$output"
