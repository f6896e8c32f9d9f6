# The program's four floors, lowest first, each a static library of its own
# that links only the floor below it:
#
#   image    the format: constants, slot table, transform, probe; no I/O
#   fileio   every difference between Windows and POSIX
#   convert  one function per mode; prints nothing
#   cli      arguments in, text out, the exit status
#
# A floor's sources include their own floor's headers and those of the floors
# below, never one of a floor above. The build checks this before it compiles
# a floor, and stops naming the file and the include; .ci/check-floors runs
# the same check:
#   cmake -DSOURCE_DIR=<the sources> -P cmake/floors.cmake
set(PIM2NB0_FLOORS image fileio convert cli)

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<the sources> -P cmake/floors.cmake")
  endif()
  set(wrong "")
  foreach(floor IN LISTS PIM2NB0_FLOORS)
    list(FIND PIM2NB0_FLOORS ${floor} level)
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
      ${SOURCE_DIR}/src/${floor}/*.h ${SOURCE_DIR}/src/${floor}/*.cc)
    list(SORT sources)
    foreach(source IN LISTS sources)
      file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(include IN LISTS includes)
        # The path's first folder; "../" steps out of the floor's own.
        if(NOT include MATCHES "include[ \t]*[\"<]((\\./|\\.\\./)*)([^/\">]+)/[^\">]*[\">]")
          continue()
        endif()
        list(FIND PIM2NB0_FLOORS "${CMAKE_MATCH_3}" included_level)
        if(included_level GREATER level)
          string(STRIP "${include}" include)
          string(APPEND wrong "\n  ${source}: ${include}: a header of ${CMAKE_MATCH_3}/, "
            "a floor above ${floor}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "An include reaches a floor above its own:${wrong}\n"
      "A floor includes only its own headers and those of the floors below it: "
      "image <- fileio <- convert <- cli.")
  endif()
  return()
endif()

# Every floor's library waits for the check, which runs at each build: it
# reads only the include lines, which takes no time.
add_custom_target(pim2nb0_check_floors
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)

# pim2nb0_<floor>, a static library of the sources given, linking the floor
# below it.
function(pim2nb0_floor floor)
  list(FIND PIM2NB0_FLOORS "${floor}" level)
  if(level LESS 0)
    message(FATAL_ERROR "${floor} is none of the floors: ${PIM2NB0_FLOORS}")
  endif()
  add_library(pim2nb0_${floor} STATIC ${ARGN})
  target_include_directories(pim2nb0_${floor} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(pim2nb0_${floor} pim2nb0_check_floors)
  if(level GREATER 0)
    math(EXPR below "${level} - 1")
    list(GET PIM2NB0_FLOORS ${below} below)
    target_link_libraries(pim2nb0_${floor} PUBLIC pim2nb0_${below})
  endif()
endfunction()

# The sources of a concern that each system has its own of: for each stem
# given, <stem>_windows.cc on Windows, <stem>_posix.cc elsewhere. So
# pim2nb0_platform_sources(pim2nb0_fileio src/fileio/file) adds
# src/fileio/file_posix.cc, or src/fileio/file_windows.cc.
function(pim2nb0_platform_sources target)
  if(WIN32)
    set(suffix _windows.cc)
  else()
    set(suffix _posix.cc)
  endif()
  foreach(stem IN LISTS ARGN)
    target_sources(${target} PRIVATE ${stem}${suffix})
  endforeach()
endfunction()
