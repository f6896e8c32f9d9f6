# The oldest Windows the program runs on (cmake/windows-oldest.cmake), held
# by the build: the headers declare nothing newer (_WIN32_WINNT,
# NTDDI_VERSION), so that a newer function fails to compile unless it is
# looked up at run time with a fallback (MinGW-w64's headers hide most newer
# functions, not all), and the program's header says it
# (its OS and subsystem version), so that an older Windows refuses it by
# name rather than with a missing function.
include(${CMAKE_CURRENT_LIST_DIR}/windows-oldest.cmake)

math(EXPR winnt "(${PIM2NB0_WINDOWS_MAJOR} << 8) | ${PIM2NB0_WINDOWS_MINOR}"
  OUTPUT_FORMAT HEXADECIMAL)
math(EXPR ntddi "(${PIM2NB0_WINDOWS_MAJOR} << 24) | (${PIM2NB0_WINDOWS_MINOR} << 16) | (${PIM2NB0_WINDOWS_SERVICE_PACK} << 8)"
  OUTPUT_FORMAT HEXADECIMAL)
add_compile_definitions(_WIN32_WINNT=${winnt} WINVER=${winnt} NTDDI_VERSION=${ntddi})
add_link_options(
  -Wl,--major-os-version,${PIM2NB0_WINDOWS_MAJOR},--minor-os-version,${PIM2NB0_WINDOWS_MINOR}
  -Wl,--major-subsystem-version,${PIM2NB0_WINDOWS_MAJOR},--minor-subsystem-version,${PIM2NB0_WINDOWS_MINOR})

# The processor as the packages name it: x86_64 or x86.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PIM2NB0_WINDOWS_ARCH x86)
  set(PIM2NB0_WINDOWS_BITS 32)
else()
  set(PIM2NB0_WINDOWS_ARCH x86_64)
  set(PIM2NB0_WINDOWS_BITS 64)
endif()
