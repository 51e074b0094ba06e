# The package: a .deb of the builder and the stub (cpack -G DEB in the host
# build), laid out by the install rules in tools/CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex-sfx32)
set(CPACK_PACKAGE_VENDOR "Tarvex SFX32 developers")
set(CPACK_PACKAGE_CONTACT "Tarvex SFX32 developers <tarvex-sfx32@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting ZIP archives for 32-bit Windows: stub and builder")
set(CPACK_PACKAGE_DESCRIPTION "tarvex-build makes self-extractors for 32-bit Windows from folders, files or a ZIP, \
with the Tarvex SFX32 stub it ships, and lists or verifies them with the stub's own engine. License: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
