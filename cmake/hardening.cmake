# Hardening of every program the build links, all in this one place: what
# turns a fault that a hostile image finds into a stop rather than into code
# of its choosing. .ci/check-hardening checks each of these on the built
# programs. The sanitized and fuzzing builds, instrumented otherwise, go
# without.
#
# Linux: position-independent code everywhere, stack protectors, checked
# string and memory functions (level 3 where the compiler has
# __builtin_dynamic_object_size), control-flow protection (IBT and shadow-stack
# markers on x86-64, pointer authentication and BTI on arm64), read-only
# relocations bound at start, no executable stack. The release program is
# static and position independent (-static-pie, set on it in CMakeLists.txt
# through the PIM2NB0_STATIC_PIE target property); every other program is
# an ordinary position-independent executable.
#
# Windows: address randomisation (with high entropy, on 64-bit) and DEP (ld's
# defaults, named here so that they stay), stack protectors and checked functions
# (MinGW-w64's libssp, linked in). Control Flow Guard (-mguard=cf) comes with
# MinGW GCC 13; this build uses it where the compiler has it.
if(PIM2NB0_SANITIZE OR PIM2NB0_FUZZ)
  return()
endif()
include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong)
# Checked functions need the optimiser's knowledge of object sizes. MinGW-w64's
# headers know levels 1 and 2.
if(WIN32)
  set(PIM2NB0_FORTIFY_LEVEL 2)
elseif((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
  set(PIM2NB0_FORTIFY_LEVEL 3)
else()
  set(PIM2NB0_FORTIFY_LEVEL 2)
endif()
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
  $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=${PIM2NB0_FORTIFY_LEVEL}>)

if(WIN32)
  # The flag at the link brings in libssp, which MinGW-w64's checks call.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  # High entropy needs the 64-bit address space.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(-Wl,--high-entropy-va)
  endif()
  check_cxx_compiler_flag(-mguard=cf PIM2NB0_HAS_GUARD_CF)
  if(PIM2NB0_HAS_GUARD_CF)
    add_compile_options(-mguard=cf)
    add_link_options(-mguard=cf)
  endif()
  return()
endif()

add_compile_options(-fPIE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_compile_options(-fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack
  "$<IF:$<AND:$<BOOL:$<TARGET_PROPERTY:PIM2NB0_STATIC_PIE>>,$<CONFIG:Release>>,-static-pie,-pie>")
