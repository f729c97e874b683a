# Installation layout and the Debian package.
#   cmake --install build --prefix P   ->  P/bin/smfcarve,
#       P/bin/smfcarve-report (where it is built),
#       P/share/man/man1/smfcarve.1.gz, P/share/man/man1/smfcarve-report.1.gz,
#       P/share/doc/smfcarve/{copyright,changelog.Debian.gz}
#   (cd build && cpack -G DEB)         ->  smfcarve_<version>-<revision>_<arch>.deb
# The package's architecture is the target's, also in a cross build.
include(GNUInstallDirs)

set(SMFCARVE_MAINTAINER "smfcarve developers <maintainers@smfcarve.org>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(SMFCARVE_DEB_REVISION 1 CACHE STRING "Debian revision of the package")
set(SMFCARVE_DEB_VERSION ${PROJECT_VERSION}-${SMFCARVE_DEB_REVISION})

set(installed_programs smfcarve)
if(TARGET smfcarve-report)
  list(APPEND installed_programs smfcarve-report)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32 AND CMAKE_OBJCOPY)
  # A stripped install (cpack, cmake --install --strip) also drops the
  # compiler's version notes, as Debian's own packages do.
  foreach(program IN LISTS installed_programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          RESULT_VARIABLE objcopy_status)
        if(NOT objcopy_status EQUAL 0)
          message(FATAL_ERROR \"objcopy failed on the installed ${program}\")
        endif()
      endif()")
  endforeach()
endif()
if(NOT WIN32)
  # Manual pages and changelogs go in compressed, without a name or time
  # stamp in the gzip header, so that every build gives the same bytes.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(doc_build ${CMAKE_CURRENT_BINARY_DIR}/doc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
                 ${doc_build}/changelog.Debian @ONLY)
  set(compressed_pages "")
  foreach(program IN LISTS installed_programs)
    add_custom_command(
      OUTPUT ${doc_build}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy
              ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1
              ${doc_build}/${program}.1
      COMMAND ${GZIP_PROGRAM} -9nf ${doc_build}/${program}.1
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1
      VERBATIM)
    list(APPEND compressed_pages ${doc_build}/${program}.1.gz)
  endforeach()
  add_custom_command(
    OUTPUT ${doc_build}/changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${doc_build}/changelog.Debian
    DEPENDS ${doc_build}/changelog.Debian
    VERBATIM)
  add_custom_target(compressed_docs ALL
    DEPENDS ${compressed_pages} ${doc_build}/changelog.Debian.gz)

  # The licence as Debian's machine-readable copyright file: every line
  # indented by one blank, an empty line written as " .".
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license_lines)
  set(SMFCARVE_LICENSE_TEXT "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND SMFCARVE_LICENSE_TEXT " ${line}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" SMFCARVE_LICENSE_TEXT
         "${SMFCARVE_LICENSE_TEXT}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in
                 ${doc_build}/copyright @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

  install(FILES ${compressed_pages}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${doc_build}/copyright ${doc_build}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
                 ${doc_build}/lintian-overrides COPYONLY)
  if(static_executables)
    file(APPEND ${doc_build}/lintian-overrides "
# The cross-built tool is linked statically on purpose: it runs without the
# target's shared libraries, under qemu-user or copied onto a bare system.
smfcarve: statically-linked-binary [usr/bin/smfcarve]
")
    if(TARGET smfcarve-report)
      file(APPEND ${doc_build}/lintian-overrides "\
smfcarve: statically-linked-binary [usr/bin/smfcarve-report]
")
    endif()
  endif()
  install(FILES ${doc_build}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME smfcarve)
endif()

set(CPACK_PACKAGE_NAME smfcarve)
set(CPACK_PACKAGE_VENDOR "smfcarve developers")
set(CPACK_PACKAGE_CONTACT "${SMFCARVE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy every Standard MIDI File found inside another file")
set(CPACK_PACKAGE_DESCRIPTION
    "smfcarve scans any file (a game archive, a program image, a disk or
memory dump, files joined end to end) for complete Standard MIDI Files and
copies each one, byte for byte, into its own numbered .MID file in the
current directory. smfcarve-report lists what the same scan finds, as
JSON lines or DFXML: each file's offsets, output name, digests and whether
a player can read it, and why each rejected header was rejected.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY smfcarve)
set(CPACK_STRIP_FILES ON)
# The package installs below /usr whatever prefix the build was configured
# with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME smfcarve)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SMFCARVE_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The target's Debian architecture: dpkg-architecture's name for the
# compiler's triple (package dpkg-dev), else a table of the usual ones.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE target_triple OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
find_program(DPKG_ARCHITECTURE_PROGRAM dpkg-architecture)
set(deb_architecture "")
if(DPKG_ARCHITECTURE_PROGRAM AND target_triple)
  execute_process(
    COMMAND ${DPKG_ARCHITECTURE_PROGRAM} -t ${target_triple} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE dpkg_architecture_status)
  if(NOT dpkg_architecture_status EQUAL 0)
    set(deb_architecture "")
  endif()
endif()
if(NOT deb_architecture)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(deb_architecture amd64)
  elseif(processor MATCHES "^i[3-6]86$")
    set(deb_architecture i386)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(deb_architecture arm64)
  elseif(processor STREQUAL "ppc64le")
    set(deb_architecture ppc64el)
  else()
    set(deb_architecture ${processor})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})

# dpkg-shlibdeps derives the libc6/libstdc++6 versions from the binary when
# it is there (package dpkg-dev); a fixed floor stands in otherwise. A
# static build (the cross toolchains) depends on nothing.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(static_executables)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
elseif(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

include(CPack)
