#!/bin/sh
# Unpacks the Debian package into a throwaway root and checks it: the control
# fields, every file and link it installs, the pkg-config file's paths, and
# that every ELF file in it is built for the package's architecture and needs
# nothing but the C library (dht-read the C++ runtime and libmosquitto as well).
#
# Usage: check_deb_contents.sh DEB ARCH LIBDIR VERSION BUILDTYPE READELF EXPECTED_FILES
#   e.g. check_deb_contents.sh pi-dht_1.0.0_armhf.deb armhf lib/arm-linux-gnueabihf 1.0.0 release \
#        arm-linux-gnueabihf-readelf expected_files.txt

set -eu
deb=$1 arch=$2 libdir=$3 version=$4 buildtype=$5 readelf=$6 expected_files=$7
major=${version%%.*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

field() {
  dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = pi-dht ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), expected $arch"
# Nothing but the C library and, for dht-read, the C++ runtime and (for
# MQTT) libmosquitto.
depends=$(field Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | while read -r package; do
  case $package in
    libc6|libstdc++6|libgcc-s1|libmosquitto1|systemd) ;;
    *) echo "FAIL: depends on $package" ;;
  esac
done | grep FAIL && status=1
echo "$depends" | grep -q '^libc6 (>= 2\.[0-9]*)' || fail "no versioned libc6 dependency: $depends"

root=$work/root
dpkg-deb --extract "$deb" "$root"
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | sort | while read -r path; do
  if [ -L "$path" ]; then echo "$path -> $(readlink "$path")"; else echo "$path"; fi
done) > "$work/found"
sed "s|LIBDIR|$libdir|; s|VERSION|$version|g; s|MAJOR|$major|g; s|BUILDTYPE|$buildtype|" \
  "$expected_files" | sort > "$work/expected"
if ! diff -u "$work/expected" "$work/found" > "$work/diff"; then
  fail "files in the package differ from the expected list:"
  cat "$work/diff"
fi

# The pkg-config file names the package's prefix, and its folders under it.
pc=$root/usr/$libdir/pkgconfig/pi_dht.pc
for line in 'prefix=/usr' 'libdir=${prefix}/'"$libdir" 'includedir=${prefix}/include'; do
  grep -qxF "$line" "$pc" || fail "pi_dht.pc has no line $line"
done

case $arch in
  amd64) want_class=ELF64 want_machine="Advanced Micro Devices X86-64" want_flags="" ;;
  armhf) want_class=ELF32 want_machine=ARM want_flags="hard-float ABI" ;;
  arm64) want_class=ELF64 want_machine=AArch64 want_flags="" ;;
  *) fail "no expectation for architecture $arch"; exit 1 ;;
esac
elf_count=0
for file in $(cd "$root" && find . -type f | sort); do
  path=$root/$file
  [ "$(head -c 4 "$path" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_count=$((elf_count + 1))
  "$readelf" --file-header --dynamic --wide "$path" > "$work/header"
  value() {
    sed -n "s/^ *$1: *//p" "$work/header"
  }
  [ "$(value Class)" = "$want_class" ] || fail "$file: class $(value Class), expected $want_class"
  [ "$(value Machine)" = "$want_machine" ] || fail "$file: machine $(value Machine), expected $want_machine"
  case "$(value Flags)" in
    *"$want_flags"*) ;;
    *) fail "$file: flags $(value Flags), expected $want_flags" ;;
  esac
  needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' "$work/header" | sort | tr '\n' ' ')
  case $file in
    */libpi_dht.so.*)
      [ "$needed" = "libc.so.6 " ] || fail "$file needs $needed"
      soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' "$work/header")
      [ "$soname" = "libpi_dht.so.$major" ] || fail "$file: SONAME $soname" ;;
    */dht-read)
      for library in $needed; do
        case $library in
          libc.so.6|libm.so.6|libstdc++.so.6|libgcc_s.so.1|libmosquitto.so.1|libpi_dht.so.$major) ;;
          *) fail "$file needs $library" ;;
        esac
      done ;;
    *) fail "$file: an ELF file nobody expects" ;;
  esac
  echo "ok: $file: $(value Class), $(value Machine); needs $needed"
done
[ "$elf_count" -eq 2 ] || fail "$elf_count ELF files, expected the library and dht-read"
exit $status
