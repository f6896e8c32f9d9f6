# The libraries behind the program, each as an interface target of its own
# that only the sources using it link.
#
# pim2nb0_sha256: the SHA-256 of a listing, linked statically, so that the
# Linux release program stays static and the Windows program needs no DLL
# beyond Windows' own. Linux: libcrypto's digest functions (Debian:
# libssl-dev), which take little of the program's memory. Windows: libgcrypt
# (Debian: libgcrypt-mingw-w64-dev), which calls on advapi32, user32 and
# ws2_32. Both use the processor's SHA instructions where it has them.
add_library(pim2nb0_sha256 INTERFACE)
if(WIN32)
  find_path(PIM2NB0_GCRYPT_INCLUDE_DIR gcrypt.h DOC "The folder holding gcrypt.h")
  find_library(PIM2NB0_GCRYPT_LIBRARY NAMES libgcrypt.a gcrypt DOC "libgcrypt, static")
  find_library(PIM2NB0_GPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error DOC "libgpg-error, static")
  if(NOT PIM2NB0_GCRYPT_INCLUDE_DIR OR NOT PIM2NB0_GCRYPT_LIBRARY OR NOT PIM2NB0_GPG_ERROR_LIBRARY)
    message(FATAL_ERROR "libgcrypt was not found (Debian: libgcrypt-mingw-w64-dev)")
  endif()
  target_include_directories(pim2nb0_sha256 SYSTEM INTERFACE ${PIM2NB0_GCRYPT_INCLUDE_DIR})
  target_link_libraries(pim2nb0_sha256 INTERFACE
    ${PIM2NB0_GCRYPT_LIBRARY} ${PIM2NB0_GPG_ERROR_LIBRARY} ws2_32)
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
