# The same code generation for the ARM1176 (ARMv6KZ, VFPv2) as the Pi build,
# with Debian's armel cross toolchain (ARMv5TE runtimes, soft-float calling
# convention), so that the programs run on QEMU's model of the Pi's own CPU.
# The CPU's own instructions, the ARMv6K byte and halfword exclusives among
# them: for plain ARMv6 GCC calls libgcc.a's atomics helpers instead, which
# the programs' start code (tools/arm1176_start_files) leaves out.
set(DHT_ARM_TRIPLET arm-linux-gnueabi)
set(DHT_ARM_FLAGS "-mcpu=arm1176jzf-s -mfpu=vfp -mfloat-abi=softfp -marm")
set(DHT_ARM_FLOAT_ABI softfp)
# Debian's armel start files would run here (ARMv5TE), but the programs
# start as the armhf ones do, so that this build runs that start code on
# the ARM1176 model.
set(DHT_ARM_OWN_START_FILES ON)
set(DHT_ARM_QEMU_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
