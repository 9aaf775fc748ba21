# The same ARMv6 + VFPv2 code generation, with Debian's armel cross toolchain
# (ARMv5TE runtimes, soft-float calling convention), so that the programs run
# on QEMU's model of the Pi's own CPU, the ARM1176.
set(DHT_ARM_TRIPLET arm-linux-gnueabi)
set(DHT_ARM_FLAGS "-march=armv6 -mfpu=vfp -mfloat-abi=softfp -marm")
set(DHT_ARM_FLOAT_ABI softfp)
# Debian's armel start files would run here (ARMv5TE), but the programs
# start as the armhf ones do, so that this build runs that start code on
# the ARM1176 model.
set(DHT_ARM_OWN_START_FILES ON)
set(DHT_ARM_QEMU_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
