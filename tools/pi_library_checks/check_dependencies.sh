#!/bin/sh
# Checks what a library or program for the Pi needs at run time: the C
# library and nothing but the libraries it may need, and no symbol version
# newer than the oldest system it is to run on provides (Raspberry Pi OS 11:
# glibc 2.31, GCC 10's libstdc++ and libgcc_s). Every undefined symbol must
# be bound to a versioned symbol, but for the names given: a library linked
# without libc.so.6 on its command line has no NEEDED entry and loads only
# where the program happens to bring the C library along, and a program
# linked with the toolchain's start files has their weak unversioned hooks.
#
# Usage: check_dependencies.sh FILE READELF NEWEST [MAY_NEED [UNVERSIONED]]
#   NEWEST: the newest version of each library's versions, comma-separated,
#     e.g. GLIBC_2.31 or GLIBC_2.31,GLIBCXX_3.4.28,MOSQ_* (* any of them); a
#     version of any other name fails
#   MAY_NEED: the libraries it may need besides libc.so.6, comma-separated
#   UNVERSIONED: names that may be undefined without a version, comma-separated
#     (those of a library that has no versions, such as libpi_dht.so)

set -eu
file=$1
readelf=$2
newest=$3
may_need=" libc.so.6 $(echo "${4:-}" | tr ',' ' ') "
unversioned_allowed=" $(echo "${5:-}" | tr ',' ' ') "
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

needed=$("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
case " $(echo $needed) " in
  *" libc.so.6 "*) ;;
  *) fail "NEEDED entries: '$(echo $needed)', libc.so.6 not among them" ;;
esac
for library in $needed; do
  case "$may_need" in
    *" $library "*) ;;
    *) fail "needs $library, not one of:$may_need" ;;
  esac
done

# Version requirements of the dynamic symbols, e.g. GLIBC_2.4, GLIBCXX_3.4.21,
# from the version needs ("  0x0010:   Name: GLIBC_2.4  Flags: none  Version: 3").
versions=$("$readelf" -V "$file" |
  awk '/^Version needs section/ { inside = 1; next } /^Version/ { inside = 0 } inside' |
  sed -n 's/.*Name: \([^ ]*\).*/\1/p' | sort -u -V)
for version in $versions; do
  name=${version%%_[0-9]*}
  number=${version#"${name}"_}
  # CXXABI_1.3.12 limits CXXABI, not CXXABI_ARM.
  limit=$(echo "$newest" | tr ',' '\n' | sed -n "s/^${name}_\([0-9*]\)/\1/p")
  if [ -z "$limit" ]; then
    fail "needs $version, and no version of $name is allowed ($newest)"
  elif [ "$limit" != "*" ] &&
    [ "$(printf '%s\n%s\n' "$number" "$limit" | sort -V | tail -n 1)" != "$limit" ]; then
    fail "needs $version, newer than ${name}_$limit"
  fi
done

# Undefined dynamic symbols (other than the null entry) without a version.
unversioned=$("$readelf" --dyn-syms -W "$file" |
  awk '$7 == "UND" && $8 != "" && $8 !~ /@/ { print $8 }' | while read -r name; do
  case "$unversioned_allowed" in
    *" $name "*) ;;
    *) echo "$name" ;;
  esac
done)
if [ -n "$unversioned" ]; then
  fail "undefined symbols without a version: $(echo $unversioned)"
fi

[ "$failed" -eq 0 ] || exit 1
echo "OK: needs $(echo $needed), versions: $(echo $versions)"
