#!/bin/sh
# help_for_man.awk on the layouts a --help text may have: each case an input
# and the text help2man must then see.
#
# Usage: help_for_man_test.sh HELP_FOR_MAN.AWK

set -eu
awk_file=$1
status=0

check() {
  name=$1 input=$2 expected=$3
  found=$(printf '%s\n' "$input" | awk -v program=dht-read -f "$awk_file")
  if [ "$found" = "$expected" ]; then
    echo "ok: $name"
  else
    printf 'FAIL: %s\n--- expected\n%s\n--- found\n%s\n' "$name" "$expected" "$found"
    status=1
  fi
}

check "one form" \
'Usage: dht-read [-t T]

Reads a sensor.' \
'Usage: dht-read [-t T]

Reads a sensor.'

check "forms aligned under the first, one continued over two lines" \
'Usage: dht-read [-t 11|22|2302] [-p N]
                [--every SECONDS]
       dht-read -h | --help | --version

Reads a sensor.' \
'Usage: dht-read [-t 11|22|2302] [-p N] [--every SECONDS]
  or: dht-read -h | --help | --version

Reads a sensor.'

check "one line per form" \
'Usage: dht-read [-t T] [-p N]
       dht-read [-t T] --every SECONDS [--count N]
       dht-read --simulate [--temperature C]
       dht-read -h | --help | --version
Reads a sensor.' \
'Usage: dht-read [-t T] [-p N]
  or: dht-read [-t T] --every SECONDS [--count N]
  or: dht-read --simulate [--temperature C]
  or: dht-read -h | --help | --version
Reads a sensor.'

check "already in help2man's form" \
'Usage: dht-read [-t T]
  or:  dht-read --help

Reads a sensor.' \
'Usage: dht-read [-t T]
  or: dht-read --help

Reads a sensor.'

check "text after the block is left alone" \
'Usage: dht-read [-t T]

  -t, --type T   sensor type
      dht-read is not a form here' \
'Usage: dht-read [-t T]

  -t, --type T   sensor type
      dht-read is not a form here'

check "the exit statuses a section of their own, other headings left alone" \
'Usage: dht-read [-t T]

Output:
  text, JSON or CSV

Exit status:
  0  read
  1  read failed' \
'Usage: dht-read [-t T]

Output:
  text, JSON or CSV

*Exit status*
  0  read
  1  read failed'

exit $status
