# The Debian package's Built-Using field: the source packages, with their
# versions, of the static libraries linked into the program, as Debian's
# policy asks of a program that carries another package's code. libcrypto's
# always; where the program is linked statically, also the C library's and
# the C++ and GCC runtimes', as the compiler finds them. A library that no
# installed package holds, or a machine without dpkg, adds nothing.
# Sets PIM2NB0_BUILT_USING ("source (= version), ...", or empty).
set(PIM2NB0_BUILT_USING "")
find_program(PIM2NB0_DPKG_QUERY dpkg-query)
if(PIM2NB0_DPKG_QUERY)
  set(static_libraries ${PIM2NB0_CRYPTO_LIBRARY})
  get_target_property(static_program pim2nb0 PIM2NB0_STATIC_PIE)
  if(static_program AND CMAKE_BUILD_TYPE STREQUAL "Release")
    foreach(name libc.a libstdc++.a libgcc.a libgcc_eh.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND static_libraries ${library})
    endforeach()
  endif()
  set(sources "")
  foreach(library IN LISTS static_libraries)
    # dpkg knows a file by the path its package installed, links resolved.
    file(REAL_PATH ${library} library)
    execute_process(COMMAND ${PIM2NB0_DPKG_QUERY} --search ${library}
      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      continue()
    endif()
    string(REGEX REPLACE ":[^:]*$" "" owner "${owner}")
    execute_process(COMMAND ${PIM2NB0_DPKG_QUERY} --show
      "--showformat=\${source:Package} (= \${source:Version})" ${owner}
      OUTPUT_VARIABLE source RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      list(APPEND sources "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " PIM2NB0_BUILT_USING)
endif()
