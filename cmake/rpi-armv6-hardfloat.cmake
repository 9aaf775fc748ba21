# Raspberry Pi 1 / Zero: ARM1176JZF-S, VFPv2, hard-float calling convention,
# with Debian's armhf cross toolchain. Only A32 code: the CPU has Thumb-1
# alone, and the library is to contain nothing the CPU cannot run.
set(DHT_ARM_TRIPLET arm-linux-gnueabihf)
set(DHT_ARM_FLAGS "-mcpu=arm1176jzf-s -mfpu=vfp -mfloat-abi=hard -marm")
set(DHT_ARM_FLOAT_ABI hard)
# Debian's armhf start files and static runtime are ARMv7 Thumb-2: the
# programs (dht-read) start with the project's own ARM1176 code instead.
set(DHT_ARM_OWN_START_FILES ON)
# Debian's armhf C and C++ runtimes are ARMv7: test programs linked with them
# run on QEMU's default (most capable) CPU model.
set(DHT_ARM_QEMU_CPU "")
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
