#!/bin/sh
# Checks the build attributes of a shared library for the Raspberry Pi 1 /
# Zero (ARM1176JZF-S): ARMv6 code, no Thumb-2, VFPv2 and, for the hard-float
# build, floating-point arguments in VFP registers. One object built for a
# newer CPU (a start file, a libgcc member) raises these tags for the whole
# library, so they tell whether the library can load and run on the Pi.
#
# Usage: check_attributes.sh LIBRARY READELF hard|softfp

set -eu
library=$1
readelf=$2
float_abi=$3

attributes=$("$readelf" -A "$library")
failed=0

# The value of one tag, e.g. "v6KZ" for Tag_CPU_arch; empty when absent.
tag() {
  printf '%s\n' "$attributes" | sed -n "s/^ *$1: //p" | head -n 1
}

fail() {
  echo "FAIL: $*"
  failed=1
}

cpu_arch=$(tag Tag_CPU_arch)
case "$cpu_arch" in
  v6 | v6K | v6KZ) ;;
  *) fail "Tag_CPU_arch ${cpu_arch:-missing}, the ARM1176 runs v6 (v6KZ) at most" ;;
esac

thumb=$(tag Tag_THUMB_ISA_use)
case "$thumb" in
  "" | No | Thumb-1) ;;
  *) fail "Tag_THUMB_ISA_use $thumb, the ARM1176 has Thumb-1 only" ;;
esac

fp_arch=$(tag Tag_FP_arch)
case "$fp_arch" in
  VFPv1 | VFPv2) ;;
  *) fail "Tag_FP_arch ${fp_arch:-missing}, the ARM1176 has VFPv2" ;;
esac

vfp_args=$(tag Tag_ABI_VFP_args)
case "$float_abi" in
  hard)
    [ "$vfp_args" = "VFP registers" ] ||
      fail "Tag_ABI_VFP_args ${vfp_args:-missing}, the hard-float ABI passes floats in VFP registers"
    ;;
  softfp)
    [ -z "$vfp_args" ] || [ "$vfp_args" = "AAPCS" ] ||
      fail "Tag_ABI_VFP_args $vfp_args, the soft-float ABI passes floats in core registers"
    ;;
  *)
    echo "unknown float ABI '$float_abi' (hard or softfp)"
    exit 2
    ;;
esac

if [ "$failed" -ne 0 ]; then
  printf '%s\n' "$attributes"
  exit 1
fi
echo "OK: $cpu_arch, ${thumb:-no Thumb}, $fp_arch, float arguments: ${vfp_args:-core registers}"
