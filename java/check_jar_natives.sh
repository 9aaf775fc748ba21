#!/bin/sh
# Checks the native libraries inside pi-dht.jar: exactly one libpi_dht.so per
# expected platform directory, nothing else in the natives folder
# ($DHT_JAR_NATIVES_DIR, set by java/CMakeLists.txt), no library anywhere
# else in the jar, and each one an
# ELF file of that platform's class, machine and float ABI (the loader picks
# the directory by the JVM's os.arch alone, so a library in the wrong folder
# would only fail on the target).
#
# Usage: check_jar_natives.sh JAR READELF JAR_TOOL PLATFORM...
#   e.g. check_jar_natives.sh pi-dht.jar readelf jar linux-x86_64 linux-aarch64 linux-armhf

set -eu
jar_file=$1
readelf=$2
jar_tool=$3
shift 3
natives=${DHT_JAR_NATIVES_DIR:-ravnik/pelta/impl/native}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

"$jar_tool" --list --file "$jar_file" > "$work/list"
found=$( (grep "^$natives/.*[^/]\$" "$work/list"; grep '\.so$' "$work/list") | sort -u)
expected=$(for platform in "$@"; do echo "$natives/$platform/libpi_dht.so"; done | sort)
if [ "$found" != "$expected" ]; then
  fail "native files in the jar:" $found "; expected:" $expected
fi

(cd "$work" && "$jar_tool" --extract --file "$jar_file" "$natives")
for platform in "$@"; do
  library=$work/$natives/$platform/libpi_dht.so
  [ -f "$library" ] || continue
  "$readelf" -h "$library" > "$work/header" 2>&1 || { fail "$platform: not an ELF file"; continue; }
  field() {
    sed -n "s/^ *$1: *//p" "$work/header"
  }
  case $platform in
    linux-x86_64) want_class=ELF64 want_machine="Advanced Micro Devices X86-64" want_flags="" ;;
    linux-aarch64) want_class=ELF64 want_machine=AArch64 want_flags="" ;;
    linux-armhf) want_class=ELF32 want_machine=ARM want_flags="hard-float ABI" ;;
    linux-armel) want_class=ELF32 want_machine=ARM want_flags="soft-float ABI" ;;
    *) fail "$platform: no expectation for this platform"; continue ;;
  esac
  [ "$(field Class)" = "$want_class" ] || fail "$platform: class $(field Class), expected $want_class"
  [ "$(field Machine)" = "$want_machine" ] \
    || fail "$platform: machine $(field Machine), expected $want_machine"
  [ "$(field Type)" = "DYN (Shared object file)" ] || fail "$platform: type $(field Type)"
  case "$(field Flags)" in
    *"$want_flags"*) ;;
    *) fail "$platform: flags $(field Flags), expected $want_flags" ;;
  esac
  [ $status -eq 0 ] && echo "ok: $natives/$platform/libpi_dht.so: $(field Class), $(field Machine), flags $(field Flags)"
done
exit $status
