# Cross-compiles for 32-bit Windows with MinGW-w64, the POSIX-threads variant
# of the compiler (Debian: g++-mingw-w64-i686-posix).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PIM2NB0_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
