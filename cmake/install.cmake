# Installation and release packages. Linux: the program, its man page and the
# README under the usual folders, packed as a Debian package. Windows:
# pim2nb0.exe and the README side by side, packed as a .zip.
if(WIN32)
  install(TARGETS pim2nb0 RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
else()
  include(GNUInstallDirs)
  configure_file(doc/pim2nb0.1.in ${CMAKE_BINARY_DIR}/pim2nb0.1 @ONLY)
  install(TARGETS pim2nb0 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/pim2nb0.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "pim2nb0 developers")
set(CPACK_PACKAGE_CONTACT "pim2nb0 developers <maintainers@pim2nb0.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Split a VORNEX ZM61 PIM firmware image into its NB0 parts and build it back")
set(CPACK_PACKAGE_DESCRIPTION
  "pim2nb0 splits a PIM image into the five raw flash regions it carries, part1.nb0 to part5.nb0, and builds a PIM image back from them, byte for byte.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
