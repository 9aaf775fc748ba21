# 64-bit Raspberry Pi OS (Pi 3, 4, 5, Zero 2 W): AArch64 code for the
# Cortex-A53, the oldest core among them (ARMv8.0-A with CRC, no crypto
# extension). What runs on it runs on the Pi 4's Cortex-A72 and the Pi 5's
# Cortex-A76 too. Debian's arm64 cross toolchain.
set(DHT_ARM_PROCESSOR aarch64)
set(DHT_ARM_TRIPLET aarch64-linux-gnu)
# The core the code is for, and that tools/pi_library_checks checks it against.
set(DHT_ARM_CPU cortex-a53)
# Atomics, should any appear, inline as exclusive loads and stores: the
# default out-of-line form calls helpers in libgcc, which the library does
# not link.
set(DHT_ARM_FLAGS "-mcpu=${DHT_ARM_CPU} -mno-outline-atomics")
set(DHT_ARM_FLOAT_ABI "")
# Debian's arm64 C and C++ runtimes are ARMv8.0-A, so the test programs run
# on QEMU's model of the A53 itself, and an instruction the A53 lacks stops
# them.
set(DHT_ARM_QEMU_CPU ${DHT_ARM_CPU})
include(${CMAKE_CURRENT_LIST_DIR}/arm-common.cmake)
