# Runs cross-built Windows programs under wine, in a wine prefix that the
# first run makes: the build tree's own, or PIM2NB0_WINE_PREFIX, which lets
# two build trees share one (a prefix takes some 700 MB).
# pim2nb0_wine_runner(<variable>): the runner's path, or "" without wine.
function(pim2nb0_wine_runner result)
  find_program(PIM2NB0_WINE NAMES wine wine64 PATHS /usr/lib/wine DOC "wine, to run Windows programs")
  find_program(PIM2NB0_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine
    DOC "wine's server")
  if(NOT PIM2NB0_WINE OR NOT PIM2NB0_WINESERVER)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  set(PIM2NB0_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "The wine prefix to run in")
  set(runner ${CMAKE_BINARY_DIR}/wine-run)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-run.sh.in ${runner} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${result} ${runner} PARENT_SCOPE)
endfunction()
