#!/bin/sh
# Checks that a shared library carries nothing of the compiler's runtime:
# no libgcc helper (division, 64-bit shifts, float conversion: Debian's armhf
# libgcc is built for ARMv7 / Thumb-2; on AArch64 the out-of-line atomics),
# no start files, nothing that runs at load time. Every call from its code
# goes to a PLT entry or to one of its own functions; the only functions it
# makes visible are its exported ones.
#
# Usage: check_no_runtime_helpers.sh LIBRARY READELF OBJDUMP EXPORTED_FUNCTION...

set -eu
library=$1
readelf=$2
objdump=$3
shift 3
exported=" $* "
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

. "$(dirname "$0")/runtime_helper_names.sh"

# All symbols, the static table included when the library is not stripped:
# type, section, name, binding.
symbols=$("$readelf" -sW "$library" | awk 'NF >= 8 && $1 ~ /:$/ { sub(/@.*/, "", $8); print $4, $7, $8, $5 }')

helpers=$(printf '%s\n' "$symbols" | awk '{ print $3 }' | grep -E "$helper_pattern" | sort -u || true)
[ -z "$helpers" ] || fail "runtime helpers: $(echo $helpers)"

# Functions visible outside: the exported ones and nothing else. The
# library's internal functions are local; so is a helper linked in, which the
# name check above catches.
for name in $(printf '%s\n' "$symbols" | awk '$1 == "FUNC" && $2 != "UND" && $4 != "LOCAL" { print $3 }' | sort -u); do
  case "$exported" in
    *" $name "*) ;;
    *) fail "function '$name' defined inside, not one of the library's own" ;;
  esac
done

# The library's own functions, which its code may call directly (its calls
# to itself bind inside it): every function defined in it but the helpers.
own=" $(printf '%s\n' "$symbols" | awk '$1 == "FUNC" && $2 != "UND" { print $3 }' |
  grep -vE "$helper_pattern" | sort -u | tr '\n' ' ') "

# Start files and constructors.
sections=$("$readelf" -SW "$library" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p')
for section in .init .fini .init_array .fini_array .preinit_array .ctors .dtors; do
  if printf '%s\n' "$sections" | grep -qxF -- "$section"; then
    fail "section $section: start-up code or constructors inside"
  fi
done

# Direct calls and tail calls from the code: "bl 460 <pi_mmio_init@plt>".
# Targets inside the calling function (local branches) are fine, so are PLT
# entries and the starts of the library's own functions; calls through a
# register (the JNI function table) are not helpers.
bad_calls=$("$objdump" -d --no-show-raw-insn "$library" | awk -v own="$own" '
  /^[0-9a-f]+ <.*>:$/ { function_name = $2; gsub(/[<>:]/, "", function_name); next }
  $2 ~ /^(bl|blx|b)([a-z][a-z])?$/ && $0 ~ /</ {
    target = $0; sub(/.*</, "", target); sub(/>.*/, "", target)
    base = target; sub(/\+0x[0-9a-f]+$/, "", base)
    if (target !~ /@plt$/ && base != function_name && index(own, " " target " ") == 0) {
      print function_name " -> " target
    }
  }' | sort -u)
[ -z "$bad_calls" ] || fail "calls that go neither through the PLT nor to the library's own functions: $(echo $bad_calls)"

[ "$failed" -eq 0 ] || exit 1
echo "OK: no runtime helpers, no start files, all calls through the PLT or to its own functions"
