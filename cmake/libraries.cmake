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

# pim2nb0_json: nlohmann/json, header only (Debian: nlohmann-json3-dev). Its
# headers sit among the build machine's own; a cross build must not see all
# of those, so the include path is a folder that holds only a link to them.
find_path(PIM2NB0_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
  DOC "The folder holding nlohmann/json.hpp")
if(NOT PIM2NB0_NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp was not found (Debian: nlohmann-json3-dev)")
endif()
set(json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(MAKE_DIRECTORY ${json_include})
# A link to a folder can't be made again over itself.
if(NOT IS_SYMLINK ${json_include}/nlohmann)
  file(CREATE_LINK ${PIM2NB0_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann ${json_include}/nlohmann SYMBOLIC)
endif()
add_library(pim2nb0_json INTERFACE)
target_include_directories(pim2nb0_json SYSTEM INTERFACE ${json_include})
