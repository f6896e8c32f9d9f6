# GoogleTest for the tests: its package (Debian: libgtest-dev), or else its
# source tree, built here (PIM2NB0_GTEST_SOURCE; Debian's googletest puts it
# in /usr/src/googletest). Where there is neither, the tests are left out and
# the program still builds. Sets PIM2NB0_TESTS.
find_package(GTest QUIET)
set(PIM2NB0_GTEST_SOURCE "/usr/src/googletest" CACHE PATH
  "GoogleTest's source tree, built for the tests where its package is missing")
if(GTest_FOUND)
  set(PIM2NB0_TESTS ON)
elseif(EXISTS ${PIM2NB0_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${PIM2NB0_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(PIM2NB0_TESTS ON)
else()
  set(PIM2NB0_TESTS OFF)
  message(STATUS "Tests left out: no GoogleTest here (Debian: apt-get install libgtest-dev, "
    "or -DPIM2NB0_GTEST_SOURCE=<its source tree>)")
endif()
