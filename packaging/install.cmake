# Where `cmake --install` puts velmar on Linux (GNUInstallDirs, relative to the
# prefix), and the Debian package CPack makes of the same files:
#   cmake --install build/default --prefix /usr/local
#   (cd build/default && cpack)   ->  velmar_<version>_amd64.deb
# velmar-io alone gets CAP_SYS_RAWIO: the package's postinst gives it, with
# its group velmar-disk (setgid) and its folder's velmar (0750), through
# dpkg-statoverride (an install by hand needs the same: see README.md).

set(VELMAR_UDEV_RULES_DIR lib/udev/rules.d)
set(VELMAR_PACKAGE_PREFIX /usr)
set(VELMAR_MAINTAINER "velmar developers <velmar@example.org>")
# As the package installs them, for the man pages and the maintainer scripts.
set(VELMAR_HELPER_FOLDER_INSTALLED ${VELMAR_PACKAGE_PREFIX}/${VELMAR_HELPER_DIR})
set(VELMAR_HELPER_INSTALLED ${VELMAR_HELPER_FOLDER_INSTALLED}/velmar-io)
set(VELMAR_TMPFILES_DIR lib/tmpfiles.d)
set(VELMAR_TMPFILES_INSTALLED ${VELMAR_PACKAGE_PREFIX}/${VELMAR_TMPFILES_DIR}/velmar.conf)
set(VELMAR_UDEV_RULES_INSTALLED ${VELMAR_PACKAGE_PREFIX}/${VELMAR_UDEV_RULES_DIR})
set(VELMAR_VERSION ${PROJECT_VERSION})
set(VELMAR_SCHEMA_PATH ${VELMAR_PACKAGE_PREFIX}/${CMAKE_INSTALL_DOCDIR}/velmar-report.schema.json)

set(staged ${CMAKE_BINARY_DIR}/install)
set(docs ${CMAKE_SOURCE_DIR}/docs)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
# Man pages and the changelog compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, so the package is the same on every build).
set(compressed)
foreach(page velmar.1 velmar-cli.1)
  configure_file(${docs}/${page} ${staged}/${page} @ONLY)
  add_custom_command(OUTPUT ${staged}/${page}.gz
    COMMAND gzip -9nf -k ${staged}/${page}
    DEPENDS ${staged}/${page} ${docs}/${page} VERBATIM)
  list(APPEND compressed ${staged}/${page}.gz)
endforeach()
configure_file(${packaging}/debian/changelog.in ${staged}/changelog @ONLY)
add_custom_command(OUTPUT ${staged}/changelog.gz
  COMMAND gzip -9nf -k ${staged}/changelog
  DEPENDS ${staged}/changelog ${packaging}/debian/changelog.in VERBATIM)
list(APPEND compressed ${staged}/changelog.gz)
add_custom_target(velmar_install_files ALL DEPENDS ${compressed})

install(TARGETS velmar-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmar)
  install(TARGETS velmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS velmar-io RUNTIME DESTINATION ${VELMAR_HELPER_DIR})
install(FILES ${staged}/velmar.1.gz ${staged}/velmar-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/velmar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/icons/velmar.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/${size}/velmar.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${packaging}/60-velmar.rules DESTINATION ${VELMAR_UDEV_RULES_DIR})
install(FILES ${packaging}/velmar-tmpfiles.conf DESTINATION ${VELMAR_TMPFILES_DIR} RENAME velmar.conf)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${staged}/changelog.gz ${packaging}/debian/copyright
  ${docs}/velmar-report.schema.json ${docs}/velmar-compare.schema.json ${docs}/velmar-history.schema.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

configure_file(${packaging}/debian/postinst.in ${staged}/debian/postinst @ONLY)
configure_file(${packaging}/debian/postrm.in ${staged}/debian/postrm @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELMAR_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT ${VELMAR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMAR_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports of ZR Velmar SSDs behind JM583 and ASM2362 USB bridges")
# The synopsis is the summary; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "velmar finds NVMe SSDs with the ZR Velmar controller in USB enclosures behind
a JM583 or ASM2362 USB-to-NVMe bridge, switches the controller into its
vendor-command mode and shows what it knows: Identify data, SMART and vendor
logs, flash geometry and settings, erase counts, bad blocks, firmware
parameters and the UART log. It saves every report of every drive to files
and never writes to a drive's media or firmware.

The package holds the window (velmar), its command-line twin (velmar-cli)
and velmar-io, a small helper that alone holds CAP_SYS_RAWIO and sends the
bridges' commands for them. Members of the group velmar may start it, and
so read the bridges' disks through it; nobody else may read those disks.")
# The libraries the programs link, as dpkg-shlibdeps finds them (libsqlite3-0
# and libpq5 for the history among them; scripts/package.sh checks), and what
# the maintainer scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${staged}/debian/postinst;${staged}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Only what the install rules above name: no test programs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};velmar;Unspecified;/")
include(CPack)
