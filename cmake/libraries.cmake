# The libraries behind the program, each as an interface target of its own
# that only the sources using it link.
#
# pim2nb0_sha256: the SHA-256 of a listing. Linux: libcrypto's digest
# functions (Debian: libssl-dev), linked statically, so that the release
# program stays static; they take little of the program's memory. Windows:
# the system's own, CNG in bcrypt.dll, so that the program needs no DLL beyond
# Windows' own. libcrypto uses the processor's SHA instructions where it has
# them.
add_library(pim2nb0_sha256 INTERFACE)
if(WIN32)
  target_link_libraries(pim2nb0_sha256 INTERFACE bcrypt)
else()
  find_path(PIM2NB0_CRYPTO_INCLUDE_DIR openssl/sha.h DOC "The folder holding openssl/sha.h")
  find_library(PIM2NB0_CRYPTO_LIBRARY NAMES libcrypto.a DOC "libcrypto, static")
  if(NOT PIM2NB0_CRYPTO_INCLUDE_DIR OR NOT PIM2NB0_CRYPTO_LIBRARY)
    message(FATAL_ERROR "libcrypto was not found (Debian: libssl-dev)")
  endif()
  target_include_directories(pim2nb0_sha256 SYSTEM INTERFACE ${PIM2NB0_CRYPTO_INCLUDE_DIR})
  target_link_libraries(pim2nb0_sha256 INTERFACE ${PIM2NB0_CRYPTO_LIBRARY})
endif()

# pim2nb0_json: nlohmann/json, header only, kept in third_party/ as an archive
# of its unchanged headers, so that a machine without it builds too and both
# systems' builds use the same one. Unpacked into the build tree once its
# SHA-256 is the one recorded here.
set(json_archive ${PROJECT_SOURCE_DIR}/third_party/nlohmann-json/nlohmann-json-3.11.2-include.tar.xz)
set(json_archive_sha256 6327d99ec6e8a6104dd4fa39f070568ddf103672c5a761c073bc9f1bae52778c)
set(json_include ${CMAKE_BINARY_DIR}/third_party/nlohmann-json-3.11.2)
if(NOT EXISTS ${json_include}/nlohmann/json.hpp)
  file(SHA256 ${json_archive} json_archive_actual)
  if(NOT json_archive_actual STREQUAL json_archive_sha256)
    message(FATAL_ERROR "${json_archive} is not the archive it should be: "
      "SHA-256 ${json_archive_actual}, expected ${json_archive_sha256}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${json_archive} DESTINATION ${json_include})
endif()
add_library(pim2nb0_json INTERFACE)
target_include_directories(pim2nb0_json SYSTEM INTERFACE ${json_include})
