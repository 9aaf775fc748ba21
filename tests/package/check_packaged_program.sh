#!/bin/sh
# Checks the program as the package installs it (stripped) against the one
# the build checked (tools/pi_library_checks, on the unstripped file): its
# build attributes afresh, its entry point, every section it loads (the
# code of .init, .plt, .text and .fini, the data) byte for byte the same,
# and the same dynamic linking information (libraries, symbols and their
# versions) but for the build tree's RUNPATH, so that what was shown of the
# one holds for the other.
#
# Usage: check_packaged_program.sh DEB PATH CHECKED_PROGRAM READELF OBJCOPY CHECKS_DIR FLOAT_ABI
#   PATH: the program's path in the package (usr/bin/dht-read)

set -eu
deb=$1 path=$2 checked=$3 readelf=$4 objcopy=$5 checks=$6 float_abi=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

dpkg-deb --extract "$deb" "$work/root"
packaged=$work/root/$path
[ -f "$packaged" ] || { echo "FAIL: no $path in $deb"; exit 1; }

sh "$checks/check_attributes.sh" "$packaged" "$readelf" "$float_abi" || status=1

entry() {
  "$readelf" -h "$1" | sed -n 's/^ *Entry point address: *//p'
}
[ "$(entry "$packaged")" = "$(entry "$checked")" ] ||
  fail "entry point $(entry "$packaged"), the checked program's is $(entry "$checked")"

# "  [12] .text  PROGBITS  00001400 001400 012398 00  AX  0   0  8": the
# allocated sections, without .bss (no contents).
allocated() {
  "$readelf" -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' |
    awk 'NF == 10 && $7 ~ /A/ && $2 != "NOBITS" { print $1 }'
}
# The dynamic section and its strings lose the build tree's RUNPATH at
# installation: they are compared entry by entry, with the symbols and
# their versions, and the RUNPATH left out.
dynamic() {
  "$readelf" -dW "$1" | grep -v '(RUNPATH)\|(RPATH)\|^Dynamic section'
  "$readelf" -VW --dyn-syms "$1"
}
dynamic "$packaged" > "$work/packaged.dynamic"
dynamic "$checked" > "$work/checked.dynamic"
if ! diff "$work/checked.dynamic" "$work/packaged.dynamic" > "$work/diff"; then
  fail "its dynamic linking information differs from the checked program's:"
  head -n 20 "$work/diff"
fi
sections=$(allocated "$checked")
[ "$(allocated "$packaged")" = "$sections" ] ||
  fail "sections $(echo $(allocated "$packaged")), the checked program's are $(echo $sections)"
for section in $sections; do
  case "$section" in
    .dynamic | .dynstr) continue ;;
  esac
  "$objcopy" -O binary --only-section="$section" "$packaged" "$work/packaged.bin"
  "$objcopy" -O binary --only-section="$section" "$checked" "$work/checked.bin"
  cmp -s "$work/packaged.bin" "$work/checked.bin" || fail "$section differs from the checked program's"
done

[ "$status" -eq 0 ] || exit 1
echo "OK: $path is the checked program:" $sections
