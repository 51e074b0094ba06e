# The package: a .deb of the builder and the stub (cpack -G DEB in the host
# build), laid out by the install rules in tools/CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex-sfx32)
set(CPACK_PACKAGE_VENDOR "Tarvex SFX32 developers")
# No mailbox stands behind the project: the reserved top-level domain
# .invalid (RFC 2606) says so, and is a well-formed mail host for dpkg and
# lintian. cmake/changelog signs its entries with the same address.
set(CPACK_PACKAGE_CONTACT "Tarvex SFX32 developers <developers@tarvex-sfx32.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting ZIP archives for 32-bit Windows: stub and builder")
# One line per line of the control file's extended description (at most 80
# columns each, as lintian asks).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tarvex-build makes self-extractors for 32-bit Windows from folders, files or"
  "a ZIP, with the Tarvex SFX32 stub that this package ships: one dialog that"
  "extracts the CRC-checked files into a folder the user picks, then runs a"
  "command and opens a page. It lists and verifies self-extractors and ZIP"
  "files with the stub's own engine."
  "License: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Signing the result, and trying it on Linux.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, wine")
set(CPACK_STRIP_FILES ON)
include(CPack)
