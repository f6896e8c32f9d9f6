# Cross-compiles for 64-bit Windows with MinGW-w64, the POSIX-threads variant
# of the compiler (Debian: g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PIM2NB0_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
