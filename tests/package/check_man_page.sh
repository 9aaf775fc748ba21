#!/bin/sh
# Checks dht-read's manual page against the command's own --help: a SYNOPSIS
# line for every form in its Usage block (a form begins with the program's
# name, after "Usage:", an indent or "or:"), none of them left in the
# DESCRIPTION, and a heading for every line of the help that starts in the
# first column and ends in a colon ("Exit status:" the EXIT STATUS section).
#
# Usage: check_man_page.sh MAN_PAGE.1.gz COMMAND...

set -eu
page=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

"$@" --help > "$work/help"
gzip -dc "$page" > "$work/page"

forms=$(sed -n '/^Usage: /,/^$/p' "$work/help" \
  | grep -Ec '^(Usage:|[[:space:]]+(or:)?)[[:space:]]*dht-read([[:space:]]|$)' || true)
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$work/page" | grep -c '^\.B dht-read' || true)
echo "usage forms in --help: $forms, SYNOPSIS lines: $synopsis"
[ "$forms" -gt 0 ] || fail "no usage form found in --help"
[ "$synopsis" = "$forms" ] || fail "SYNOPSIS has $synopsis lines for $forms usage forms"
if sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' "$work/page" | grep -q 'dht\\-read \|dht-read '; then
  fail "a usage form fell under DESCRIPTION:"
  sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' "$work/page" | grep 'dht\\-read \|dht-read '
fi

# Every heading of the help is one of the page (help2man makes most of them
# subsections); "Exit status:" is the page's EXIT STATUS section.
grep -E '^[A-Z][^:]*:[[:space:]]*$' "$work/help" | grep -v '^Usage:' | sed 's/:[[:space:]]*$//' \
  | while read -r heading; do
  case $heading in
    "Exit status") wanted='^\.SH "EXIT STATUS"$' ;;
    *) wanted="^\.S[HS] \"?($heading|$(echo "$heading" | tr '[:lower:]' '[:upper:]')):?\"?\$" ;;
  esac
  if grep -Eq "$wanted" "$work/page"; then
    echo "ok: heading \"$heading\""
  else
    echo "FAIL: no heading in the page for \"$heading:\" of --help"
  fi
done > "$work/headings"
cat "$work/headings"
grep -q '^FAIL' "$work/headings" && status=1
exit $status
