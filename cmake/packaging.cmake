# cmake --install puts the programs, the systemd unit and the man
# page in place; CPack makes a Debian package of everything installed (every install()
# of the project, whoever wrote it: no components, one package).
include(GNUInstallDirs)
install(TARGETS modes-console modes-station RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/modes-console.1 ${PROJECT_SOURCE_DIR}/doc/modes-station.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/dist/modes-console.service
              ${PROJECT_SOURCE_DIR}/dist/modes-station.service
        DESTINATION lib/systemd/system)
# dist/modes-console.logrotate is an example for /etc/logrotate.d (README), not
# installed: the package's files all live under /usr.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modes-console)
set(CPACK_PACKAGE_VENDOR "modes-console developers")
set(CPACK_PACKAGE_CONTACT "modes-console developers <modes-console@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Mode S / ADS-B operator's console with standard feeds and a map page")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The run-time libraries (cpp-httplib and what it links) found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
