# Reproducible programs and packages: two builds of the same sources, in two
# folders and at two times, give the same bytes (.ci/check-reproducible
# compares them).
#
# PIM2NB0_SOURCE_DATE_EPOCH: the time of the release, the date of the newest
# entry of packaging/debian/changelog, in seconds since 1970. It stands for
# "now" wherever a tool would write the time: in the Windows program's header
# (ld takes SOURCE_DATE_EPOCH), and in the packages (cpack takes it too, for
# every file's time and the archives' own; cmake/install.cmake passes it on).
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog_trailer
  REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s
  OUTPUT_VARIABLE PIM2NB0_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0 OR NOT PIM2NB0_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/debian/changelog: cannot read the date of its newest entry "
    "(\"${changelog_date}\")")
endif()

# No folder of this build in what the compiler writes (__FILE__, debugging
# information): the sources as ./, the build tree, which may lie within them,
# as build/.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/)

# The release's day, as the manual's header gives it: string(TIMESTAMP)
# takes SOURCE_DATE_EPOCH for "now".
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${PIM2NB0_SOURCE_DATE_EPOCH})
string(TIMESTAMP PIM2NB0_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

if(WIN32)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PIM2NB0_SOURCE_DATE_EPOCH})
endif()
