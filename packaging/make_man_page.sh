#!/bin/sh
# Writes the dht-read manual page from the built command's own --help (and its
# --version, once it has one), so that the help text has a single home: the
# program. The help passes through help_for_man.awk on its way to help2man:
# its Usage block in the form help2man takes for the SYNOPSIS, one line per
# form, and "Exit status:" marked as a section of its own. In a cross build
# the command runs through the emulator.
#
# Usage: make_man_page.sh OUTPUT.1.gz VERSION HELP2MAN COMMAND...
#   e.g. make_man_page.sh dht-read.1.gz 1.0.0 /usr/bin/help2man qemu-arm -L /usr/arm-linux-gnueabihf ./dht-read

set -eu
output=$1
version=$2
help2man=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man names the page after the program it runs: a stand-in of that name
# runs the command, its --help through the filter.
command=$(for word in "$@"; do printf "'%s' " "$word"; done)
{
  echo '#!/bin/sh'
  echo 'if [ "$*" = --help ]; then'
  echo "  $command--help > '$work/help' || exit"
  echo "  exec awk -v program=dht-read -f '$here/help_for_man.awk' '$work/help'"
  echo 'fi'
  echo "exec $command\"\$@\""
} > "$work/dht-read"
chmod +x "$work/dht-read"

if "$work/dht-read" --version > /dev/null 2>&1; then
  set -- # the program states its version itself
else
  set -- "--version-string=$version"
fi
"$help2man" --no-info --section=1 --source="pi_dht $version" \
  --name="read a DHT11, DHT22 or AM2302 sensor on a Raspberry Pi GPIO pin" \
  "$@" --output="$work/dht-read.1" "$work/dht-read"
# Debian wants manual pages compressed at the highest level, without a time stamp.
gzip -9n -c "$work/dht-read.1" > "$output"
