# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler (Debian:
# g++-aarch64-linux-gnu), against the arm64 libraries that multiarch installs
# beside the machine's own (dpkg --add-architecture arm64; libssl-dev:arm64).
# Tests run under qemu's user-mode emulation (Debian: qemu-user), with the
# arm64 C and C++ runtimes of multiarch (libc6:arm64, libstdc++6:arm64): under
# the cross compiler's own (qemu -L /usr/aarch64-linux-gnu) a forked process
# hangs before it starts anything.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PIM2NB0_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PIM2NB0_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PIM2NB0_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PIM2NB0_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The arm64 libraries and headers only: /usr/lib/aarch64-linux-gnu and the
# cross compiler's own folders.
set(CMAKE_FIND_ROOT_PATH /usr/${PIM2NB0_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
