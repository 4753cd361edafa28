# cmake --install puts the programs, their man pages, the station's systemd unit and its
# log rotation in place; CPack makes a Debian package of everything installed (every
# install() of the project, whoever wrote it: no components, one package).
#
# MODES_PROGRAMS lists the installed programs (targets defined before this file is
# included). Each has its man page doc/<program>.1 (installed gzipped); one with
# dist/<program>.service.in also gets that systemd unit (@CMAKE_INSTALL_FULL_BINDIR@ in
# it becomes the folder the program is installed in), and one with
# dist/<program>.logrotate that file as <sysconfdir>/logrotate.d/<program>, a conffile.
include(GNUInstallDirs)
set(MODES_PROGRAMS modes-console modes-decode modes-station)
# Debian's Maintainer field: the address the project's commits carry.
set(MODES_PACKAGE_CONTACT
    "modes-console maintainers <maintainers@users.noreply.c-seed-83171d6a.example>"
    CACHE STRING "Maintainer of the Debian package (Name <address>)")

set(man_pages)
set(conffiles)
foreach(program IN LISTS MODES_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # gzip -n: no name or time in the header, so the same page gives the same bytes.
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/doc/${program}.1 ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${program}.1 VERBATIM)
  list(APPEND man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The unit is written when installing, since only then is the prefix known
  # (cmake --install --prefix, or CPack's /usr).
  set(unit ${PROJECT_SOURCE_DIR}/dist/${program}.service.in)
  if(EXISTS ${unit})
    install(CODE "
      set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      configure_file(\"${unit}\" \"${CMAKE_BINARY_DIR}/dist/${program}.service\" @ONLY)
      file(INSTALL \"${CMAKE_BINARY_DIR}/dist/${program}.service\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")")
  endif()

  # /etc when the prefix is /usr (as GNU's and Debian's rules have it), else <prefix>/etc.
  set(rotation ${PROJECT_SOURCE_DIR}/dist/${program}.logrotate)
  if(EXISTS ${rotation})
    install(CODE "
      set(etc \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(etc /etc)
      endif()
      file(INSTALL \"${rotation}\" DESTINATION \"\${etc}/logrotate.d\"
           RENAME ${program})")
    string(APPEND conffiles "/etc/logrotate.d/${program}\n")
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The project is its own upstream (a native package): its changelog is Debian's format.
set(changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/dist/changelog ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog VERBATIM)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Everything cmake --install and CPack take: cmake --build build --target modes_package.
add_custom_target(modes_package ALL DEPENDS ${man_pages} ${changelog})
add_dependencies(modes_package ${MODES_PROGRAMS})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modes-console)
set(CPACK_PACKAGE_VENDOR "modes-console maintainers")
set(CPACK_PACKAGE_CONTACT "${MODES_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Mode S / ADS-B operator's console with standard feeds and a map page")
set(CPACK_PACKAGE_DESCRIPTION
    "modes-console reads the frames of a 1090 MHz receiver on an emulated PC's
serial line, checks and decodes them, keeps a table of aircraft, shows a
report of every frame and sends a report sentence for each accepted one.
Beside the console it keeps a picture of the whole sky, served as the
standard feeds (raw frames, Beast, SBS, aircraft.json) and as a map page.
A systemd unit runs it as an unattended station.
.
modes-decode turns recorded frame files (plain, gzip or zstd) into CSV or
JSON lines with the same decoders.")
# Install into DESTDIR with the prefix itself as CMAKE_INSTALL_PREFIX, so what is written
# when installing (the unit's ExecStart) names /usr, not CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The run-time libraries (zlib, zstd and what they link) found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# For .ci/package-check: the programs it runs from the package.
string(REPLACE ";" "\n" programs_lines "${MODES_PROGRAMS}")
file(WRITE ${CMAKE_BINARY_DIR}/dist/programs "${programs_lines}\n")
# What the package puts in /etc is the administrator's to edit: dpkg keeps their changes.
file(WRITE ${CMAKE_BINARY_DIR}/dist/conffiles "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/dist/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
