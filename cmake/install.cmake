# Installation and release packages. Linux: the program, its man page, the
# README, changelog and copyright under the usual folders, packed as a Debian
# package. Windows: pim2nb0.exe and a README of its own side by side, in one
# folder named after the package, packed as a .zip.

# Folders as Debian wants them, whatever the packing user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  install(TARGETS pim2nb0 RUNTIME DESTINATION .)
  # A README for Windows alone, with the line ends Notepad has always read.
  configure_file(packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${PIM2NB0_WINDOWS_ARCH})

  # The installer, beside the .zip, of the same two files (stripped as the
  # .zip's are): `cmake --build --preset windows --target pim2nb0_msi` (or
  # --preset windows-x86), with
  # wixl, msibuild (msitools) and faketime (cmake/msi.cmake).
  find_program(PIM2NB0_WIXL wixl DOC "wixl, to build the Windows installer")
  find_program(PIM2NB0_MSIBUILD msibuild DOC "msitools' msibuild, for the installer's PATH entry")
  find_program(PIM2NB0_FAKETIME faketime DOC "faketime, for the installer's fixed time")
  if(PIM2NB0_WIXL AND PIM2NB0_MSIBUILD AND PIM2NB0_FAKETIME)
    set(msi_files ${CMAKE_BINARY_DIR}/msi-files)
    add_custom_target(pim2nb0_msi
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_files}
      # strip writes the time into the program's header, as ld does.
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PIM2NB0_SOURCE_DATE_EPOCH}
        ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${msi_files} --strip
      COMMAND ${CMAKE_COMMAND} -DWXS=${PROJECT_SOURCE_DIR}/packaging/windows/pim2nb0.wxs
        -DVERSION=${PROJECT_VERSION} -DARCH=${PIM2NB0_WINDOWS_ARCH} -DFILES=${msi_files}
        -DOUTPUT=${CMAKE_BINARY_DIR}/packages/${CPACK_PACKAGE_FILE_NAME}.msi
        -DSOURCE_DATE_EPOCH=${PIM2NB0_SOURCE_DATE_EPOCH} -DWIXL=${PIM2NB0_WIXL}
        -DMSIBUILD=${PIM2NB0_MSIBUILD} -DFAKETIME=${PIM2NB0_FAKETIME}
        -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
      DEPENDS pim2nb0 VERBATIM)
  endif()
else()
  include(GNUInstallDirs)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog_head LIMIT_COUNT 1)
  string(FIND "${changelog_head}" "${PROJECT_NAME} (${PROJECT_VERSION}) " at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "packaging/debian/changelog does not start with an entry for "
      "version ${PROJECT_VERSION}: \"${PROJECT_NAME} (${PROJECT_VERSION}) ...\"")
  endif()

  # The manual, the changelog and the README compressed as Debian has them
  # (its policy: documentation over 4 kB, the copyright aside): gzip -9, with
  # no name or time in the header, so that the package is the same each time.
  # A package that is its own upstream (no Debian revision in its version)
  # has its Debian changelog as changelog.gz.
  find_program(PIM2NB0_GZIP gzip REQUIRED)
  set(packed ${CMAKE_BINARY_DIR}/packed)
  configure_file(doc/pim2nb0.1.in ${CMAKE_BINARY_DIR}/pim2nb0.1 @ONLY)
  function(pim2nb0_gzip source name)
    add_custom_command(OUTPUT ${packed}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${packed}/${name}
      COMMAND ${PIM2NB0_GZIP} -n -9 -f ${packed}/${name}
      DEPENDS ${source} VERBATIM)
  endfunction()
  pim2nb0_gzip(${CMAKE_BINARY_DIR}/pim2nb0.1 pim2nb0.1)
  pim2nb0_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog)
  pim2nb0_gzip(${PROJECT_SOURCE_DIR}/README.md README.md)
  add_custom_target(pim2nb0_packed_docs ALL
    DEPENDS ${packed}/pim2nb0.1.gz ${packed}/changelog.gz ${packed}/README.md.gz)

  install(TARGETS pim2nb0 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (the package's) also drops the compilers' notes, as
  # Debian's own packages do.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pim2nb0\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  install(FILES ${packed}/pim2nb0.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The JSON Schema of what --json prints, for scripts to check against.
  install(FILES schema/pim2nb0.schema.json DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${PROJECT_NAME})
  install(FILES ${packed}/README.md.gz packaging/debian/copyright ${packed}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Shell completion, where bash-completion, zsh and fish look for it.
  install(FILES packaging/completion/pim2nb0.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME pim2nb0)
  install(FILES packaging/completion/_pim2nb0
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
  install(FILES packaging/completion/pim2nb0.fish
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

  install(FILES packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Debian's name for the processor built for, also in a cross build.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
  include(${PROJECT_SOURCE_DIR}/cmake/built-using.cmake)
  if(PIM2NB0_BUILT_USING)
    # cpack has no Built-Using of its own: the field goes into the control
    # file on a line of its own after Suggests.
    string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS "\nBuilt-Using: ${PIM2NB0_BUILT_USING}")
  endif()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "pim2nb0 developers")
set(CPACK_PACKAGE_CONTACT "pim2nb0 developers <maintainers@pim2nb0.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Split a VORNEX ZM61 PIM firmware image into its NB0 parts and build it back")
# Lines of at most 80 characters, as Debian wants them in a description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "pim2nb0 splits a PIM image into the five raw flash regions it carries,\n"
  "part1.nb0 to part5.nb0, and builds a PIM image back from them, byte for\n"
  "byte. It lists an image's parts with their types and SHA-256 sums, and\n"
  "replaces its output files all together or not at all.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The release's time for every file and archive in a package
# (cmake/reproducible.cmake), whenever and wherever it is packed.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackReproducible.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "set(ENV{SOURCE_DATE_EPOCH} ${PIM2NB0_SOURCE_DATE_EPOCH})\n")
set(CPACK_STRIP_FILES ON)
include(CPack)
