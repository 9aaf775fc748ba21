#!/bin/sh
# Checks that a program for the Pi carries only the project's own code: every
# object linked into it is compiled from the project's sources, none is one
# of the cross toolchain's start files (crt1, crti, crtbegin, crtend, crtn)
# or a member of its static runtime (libgcc.a, libc_nonshared.a), which
# Debian's armhf toolchain builds for ARMv7 Thumb-2, and no compiler runtime
# helper is defined inside: those come from the shared libgcc_s, which on the
# Pi is the system's own ARMv6 build.
#
# The objects are known by the file symbols that the linker keeps in the
# symbol table (a source's name, or the object's own where it has none), so
# the program must not be stripped.
#
# Usage: check_own_objects.sh PROGRAM READELF SOURCE_DIR

set -eu
program=$1
readelf=$2
source_dir=$3
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

. "$(dirname "$0")/runtime_helper_names.sh"

symbols=$("$readelf" -sW "$program" | awk 'NF >= 8 && $1 ~ /:$/ { sub(/@.*/, "", $8); print $4, $7, $8 }')
files=$(printf '%s\n' "$symbols" | awk '$1 == "FILE" && $3 != "" { print $3 }' | sed 's|.*/||' | sort -u)
if [ -z "$files" ]; then
  echo "FAIL: $program has no file symbols (stripped?): which objects it holds cannot be told"
  exit 1
fi

# The project's own file names ("start.S", or "start.S.o" for the object
# made from it).
own=" $(find "$source_dir" -path "$source_dir/build" -prune -o -type f -print | sed 's|.*/||' |
  sort -u | tr '\n' ' ') "
foreign=""
for name in $files; do
  case "$own" in
    *" $name "* | *" ${name%.o} "*) ;;
    *) foreign="$foreign $name" ;;
  esac
done
[ -z "$foreign" ] || fail "objects not compiled from the project's sources:$foreign"

helpers=$(printf '%s\n' "$symbols" | awk '$1 == "FUNC" && $2 != "UND" { print $3 }' |
  grep -E "$helper_pattern" | sort -u || true)
[ -z "$helpers" ] || fail "runtime helpers inside: $(echo $helpers)"

[ "$failed" -eq 0 ] || exit 1
echo "OK: $(echo "$files" | wc -l) objects, all of the project's sources; no runtime helpers inside"
