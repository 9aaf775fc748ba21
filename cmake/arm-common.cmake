# Shared part of the ARM toolchain files, 32-bit and 64-bit. The including
# file sets first: DHT_ARM_TRIPLET (the Debian cross toolchain's prefix),
# DHT_ARM_FLAGS (the code generation for the target CPU), DHT_ARM_FLOAT_ABI
# (hard or softfp on 32-bit ARM, what the library checks in tools/pi_library_checks expect;
# empty on AArch64) and DHT_ARM_QEMU_CPU (the CPU model to emulate, empty for
# QEMU's default). A 64-bit file also sets DHT_ARM_PROCESSOR to aarch64 (the
# default is arm, 32-bit), which names the emulator too: qemu-aarch64, and
# DHT_ARM_CPU, the core whose instructions tools/pi_library_checks allows.
# A 32-bit file for the Pi's ARM1176 sets DHT_ARM_OWN_START_FILES: its
# programs start with the project's own start code (tools/arm1176_start_files).

if(NOT DEFINED DHT_ARM_PROCESSOR)
  set(DHT_ARM_PROCESSOR arm)
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DHT_ARM_PROCESSOR})

set(CMAKE_C_COMPILER ${DHT_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DHT_ARM_TRIPLET}-g++)

# Debian installs the target's C library and headers under /usr/<triplet>.
set(DHT_ARM_SYSROOT /usr/${DHT_ARM_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${DHT_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Applies to everything built, the library and the test programs alike, so
# that the tests exercise the very code that is shipped.
set(CMAKE_C_FLAGS_INIT "${DHT_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DHT_ARM_FLAGS}")
# Assembly too on 32-bit ARM: the programs' start code
# (tools/arm1176_start_files), whose build attributes must be the rest's.
if(DHT_ARM_PROCESSOR STREQUAL "arm")
  set(CMAKE_ASM_FLAGS_INIT "${DHT_ARM_FLAGS}")
endif()
# On 32-bit ARM GCC notes (-Wpsabi) each function that passes certain types
# by value, std::vector iterators in the simulated board and the tests among
# them, because GCC 7.1 (and 9.1 for some aggregates) changed how they are
# passed. That matters only where code from an older compiler calls newer
# code: everything here is built by the one cross compiler, and the library's
# exported functions pass nothing but plain C scalars and pointers. The notes
# would only bury real warnings.
if(DHT_ARM_PROCESSOR STREQUAL "arm")
  string(APPEND CMAKE_C_FLAGS_INIT " -Wno-psabi")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
endif()

# Tools that inspect the built library.
set(DHT_ARM_READELF ${DHT_ARM_TRIPLET}-readelf)
set(DHT_ARM_OBJDUMP ${DHT_ARM_TRIPLET}-objdump)
set(DHT_ARM_ASSEMBLER ${DHT_ARM_TRIPLET}-as)

# Test programs run on this machine through QEMU's user-mode emulator, which
# finds the target's dynamic loader and libraries under the sysroot. CTest
# and gtest_discover_tests both start programs through this.
if(NOT DEFINED DHT_ARM_QEMU_CPU OR DHT_ARM_QEMU_CPU STREQUAL "")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DHT_ARM_PROCESSOR} -L ${DHT_ARM_SYSROOT})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DHT_ARM_PROCESSOR} -cpu ${DHT_ARM_QEMU_CPU} -L ${DHT_ARM_SYSROOT})
endif()
