# What `cmake --install` puts where, and the Debian package CPack makes of it.
include(GNUInstallDirs)

install(TARGETS tolvane-config tolvane-cli tolvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/assets/tolvane-config.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/tolvane-config.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Beside the shared data, not under doc/: minimal systems leave /usr/share/doc out.
install(FILES ${CMAKE_SOURCE_DIR}/docs/help/index.html
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane-config/help)
# Loaded on demand by bash-completion when "tolvane-cli" is completed for the first time.
install(FILES ${CMAKE_SOURCE_DIR}/assets/tolvane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvane-cli)
install(FILES ${CMAKE_SOURCE_DIR}/assets/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvane-config)
# The Ansible collection tolvane.gateway, where Debian's Ansible looks for collections.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ansible/ansible_collections/tolvane/gateway
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/tolvane
        PATTERN __pycache__ EXCLUDE)

# Manual pages go in compressed, as Debian's policy asks (gzip -n: no time stamp inside).
find_program(TOLVANE_GZIP gzip REQUIRED)
foreach(page tolvane-config.1 tolvane-cli.1 tolvane-sim.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND ${TOLVANE_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${compressed}
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND tolvane_man_pages ${compressed})
endforeach()
add_custom_target(tolvane_man_pages ALL DEPENDS ${tolvane_man_pages})
install(FILES ${tolvane_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's changelog, compressed the same way (a native package: changelog.gz).
set(tolvane_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${tolvane_changelog}
                   COMMAND ${TOLVANE_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/assets/changelog > ${tolvane_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/assets/changelog VERBATIM)
add_custom_target(tolvane_changelog ALL DEPENDS ${tolvane_changelog})
install(FILES ${tolvane_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvane-config)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tolvane")
set(CPACK_PACKAGE_CONTACT "Tolvane developers <tolvane@tolvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up industrial gateway modules over Ethernet and serial")
# The summary above is the first line; CPack indents these.
# Wrapped by hand: CPack keeps the lines as given, and Debian wants them within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Finds gateway modules (one Ethernet port, two RS-485 ports) on the local\n\
network, shows and writes their configuration, keeps parameter files, edits\n\
and transfers the Modbus polling command tables, and upgrades firmware\n\
through the serial bootloader. Includes the command-line tool tolvane-cli\n\
and the module simulator tolvane-sim.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The libraries the programs link come from dpkg-shlibdeps; it cannot see the serial port
# library that the upgrade library inside tolvane-config loads, the Chinese Qt translations, or
# the SVG plugins that draw the icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6serialport6, qt6-translations-l10n, libqt6svg6")
set(CPACK_STRIP_FILES ON)
include(CPack)
