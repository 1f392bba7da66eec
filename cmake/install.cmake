# What `cmake --install` puts under the prefix, and the Debian package made of the same:
# the program, its manual page, its bash completion and its licence; the tools and the demo
# host stay in the build folder. docs/install.md says how to use both.
include(GNUInstallDirs)

# The manual page is kept as mdoc source; the build puts the version in and compresses it
# as Debian does (no name or time stamp in the gzip header, so the package is repeatable).
configure_file(${CMAKE_SOURCE_DIR}/docs/telvaro.1 ${CMAKE_BINARY_DIR}/telvaro.1 @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/telvaro.1.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/telvaro.1 > ${CMAKE_BINARY_DIR}/telvaro.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/telvaro.1
  COMMENT "Compressing the manual page")
add_custom_target(telvaro_man ALL DEPENDS ${CMAKE_BINARY_DIR}/telvaro.1.gz)

install(TARGETS telvaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/telvaro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads it on first use from here, under either prefix.
install(FILES ${CMAKE_SOURCE_DIR}/completions/telvaro.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME telvaro)
# Under Debian's name for it, which dpkg and its tools look for.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The Debian package: `cpack -G DEB` in the build folder, or scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Whoever builds a package for others gives their own "Name <address>" here.
set(TELVARO_PACKAGE_MAINTAINER "The TELVARO developers"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TELVARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial communications program")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links are found by dpkg-shlibdeps (dpkg-dev, and `file`).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, cups-client, lrzsz")
set(CPACK_PACKAGE_DESCRIPTION
    "TELVARO turns the terminal into a plain terminal of a remote computer over a
serial line and a modem that takes text commands, on an 80 x 25 code page 437
screen with one-key commands: capture to a file, text and XMODEM transfers, a
dialing directory with redial, and function-key strings. With no serial port,
its built-in network modem dials telnet and TCP hosts.")
include(CPack)
