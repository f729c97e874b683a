# Installation layout and the Debian package.
#   cmake --install build --prefix P   ->  P/bin/smfcarve, P/share/man/man1/smfcarve.1
#   (cd build && cpack -G DEB)         ->  smfcarve_<version>_<arch>.deb
include(GNUInstallDirs)

install(TARGETS smfcarve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/smfcarve.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME smfcarve)
set(CPACK_PACKAGE_VENDOR "smfcarve developers")
set(CPACK_PACKAGE_CONTACT "smfcarve developers <smfcarve@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy every Standard MIDI File found inside another file")
set(CPACK_PACKAGE_DESCRIPTION
    "smfcarve scans any file (a game archive, a program image, a disk or
memory dump, files joined end to end) for complete Standard MIDI Files and
copies each one, byte for byte, into its own numbered .MID file in the
current directory.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY smfcarve)
set(CPACK_STRIP_FILES ON)
# The package installs below /usr whatever prefix the build was configured
# with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME smfcarve)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives the libc6/libstdc++6 versions from the binary when
# it is there (package dpkg-dev); a fixed floor stands in otherwise.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

include(CPack)
