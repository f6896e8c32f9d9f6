# What the MinGW-w64 cross builds share, included by the toolchain file of
# each processor (cmake/mingw-w64-x86_64.cmake, cmake/mingw-w64-i686.cmake)
# once it has set CMAKE_SYSTEM_PROCESSOR and PIM2NB0_MINGW_TRIPLET: the
# POSIX-threads variant of the compilers.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PIM2NB0_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIM2NB0_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PIM2NB0_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PIM2NB0_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
