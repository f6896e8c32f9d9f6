# Runs cross-built Windows programs under wine, in a wine prefix that the
# first run makes: the build tree's own, or PIM2NB0_WINE_PREFIX, which lets
# two build trees share one (a prefix takes some 700 MB). A 32-bit program
# runs in a 32-bit prefix, as on 32-bit Windows.
# pim2nb0_wine_runner(<variable> [ARCH x86|x86_64] [NAME <file>] [PREFIX <folder>]):
# the runner's path, or "" without wine. ARCH defaults to the build's
# (PIM2NB0_WINDOWS_ARCH, cmake/windows.cmake), NAME to wine-run, PREFIX to
# PIM2NB0_WINE_PREFIX.
function(pim2nb0_wine_runner result)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ARCH;NAME;PREFIX" "")
  if(NOT arg_ARCH)
    set(arg_ARCH ${PIM2NB0_WINDOWS_ARCH})
  endif()
  # Each prefix by its own loader: where both are installed, Debian's wine
  # starts the 32-bit one, whose cmd, reg and msiexec are then the 32-bit
  # programs, with the 32-bit view of a 64-bit prefix's registry.
  find_program(PIM2NB0_WINE64 NAMES wine64 wine PATHS /usr/lib/wine
    DOC "wine's 64-bit loader, to run 64-bit Windows programs")
  find_program(PIM2NB0_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH
    DOC "wine's 32-bit loader, to run 32-bit Windows programs")
  find_program(PIM2NB0_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine
    DOC "wine's server")
  if(arg_ARCH STREQUAL "x86")
    set(PIM2NB0_WINE ${PIM2NB0_WINE32})
  else()
    set(PIM2NB0_WINE ${PIM2NB0_WINE64})
  endif()
  if(NOT PIM2NB0_WINE OR NOT PIM2NB0_WINESERVER)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  # wine's default prefix is 64-bit; a 32-bit one must be asked for, and
  # WINEARCH=win64 would change which of wine's programs (reg, msiexec)
  # start, and so which view of the registry they see.
  if(arg_ARCH STREQUAL "x86")
    set(PIM2NB0_WINE_ARCH_LINE
      "# 32-bit, as the Windows the program is for: wine makes the prefix so.\nexport WINEARCH=win32")
  else()
    set(PIM2NB0_WINE_ARCH_LINE "# 64-bit, wine's default prefix.")
  endif()
  string(REPLACE "\n" "
" PIM2NB0_WINE_ARCH_LINE "${PIM2NB0_WINE_ARCH_LINE}")
  if(NOT arg_NAME)
    set(arg_NAME wine-run)
  endif()
  set(PIM2NB0_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "The wine prefix to run in")
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${PIM2NB0_WINE_PREFIX})
  endif()
  set(PIM2NB0_WINE_RUN_PREFIX ${arg_PREFIX})
  set(runner ${CMAKE_BINARY_DIR}/${arg_NAME})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-run.sh.in ${runner} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${result} ${runner} PARENT_SCOPE)
endfunction()
