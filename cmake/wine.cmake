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
  find_program(PIM2NB0_WINE NAMES wine wine64 PATHS /usr/lib/wine DOC "wine, to run Windows programs")
  find_program(PIM2NB0_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine
    DOC "wine's server")
  if(NOT PIM2NB0_WINE OR NOT PIM2NB0_WINESERVER)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT arg_ARCH)
    set(arg_ARCH ${PIM2NB0_WINDOWS_ARCH})
  endif()
  if(arg_ARCH STREQUAL "x86")
    set(PIM2NB0_WINE_ARCH win32)
  else()
    set(PIM2NB0_WINE_ARCH win64)
  endif()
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
