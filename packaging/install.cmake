# Installation and the Debian package.
#
#   cmake --install build --prefix P
#     P/lib/tastrum/tastrum          the program; it reads its settings beside its real file
#     P/lib/tastrum/tastrum-check    the settings check, beside it so that it finds the same file
#     P/lib/tastrum/tastrum.cfg      the text example, only when no tastrum.cfg is there yet
#     P/lib/tastrum/Bilder/          the pictures of the image example
#     P/bin/tastrum                  a link to ../lib/tastrum/tastrum
#     P/bin/tastrum-check            a link to ../lib/tastrum/tastrum-check
#     P/share/applications/tastrum.desktop, P/share/man/man1/tastrum.1.gz, tastrum-check.1.gz,
#     P/share/man/man5/tastrum.cfg.5.gz, P/share/doc/tastrum/examples/
#     P/share/doc/tastrum/copyright   the licence, in Debian's machine-readable form
#     P/share/doc/tastrum/changelog.gz
#     P/share/icons/hicolor/scalable/apps/tastrum.svg, .../48x48/apps/tastrum.png
#
#   cpack -G DEB --config build/CPackConfig.cmake
#     the same below /usr, except that the settings are /etc/tastrum/tastrum.cfg, a conffile,
#     and /usr/lib/tastrum/tastrum.cfg links there; and lintian's overrides with their reasons.
#
# Components: "tastrum" is everything both share, "settings" the kept settings file of a plain
# install, "debian" the settings of the package (installed only when asked for by name).

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tastrum)
set(TASTRUM_LIBDIR lib/tastrum)
set(TASTRUM_DOCDIR share/doc/tastrum)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(staging_dir ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS tastrum tastrum-check RUNTIME DESTINATION ${TASTRUM_LIBDIR})
# A stripped install (cpack, cmake --install --strip) also drops the compiler's version notes,
# as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tastrum tastrum-check)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TASTRUM_LIBDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/bilder/Bilder DESTINATION ${TASTRUM_LIBDIR})

# The command names: relative links, so the tree can be moved as a whole.
file(MAKE_DIRECTORY ${staging_dir}/bin)
foreach(program tastrum tastrum-check)
  file(CREATE_LINK ../${TASTRUM_LIBDIR}/${program} ${staging_dir}/bin/${program} SYMBOLIC)
  install(FILES ${staging_dir}/bin/${program} DESTINATION bin)
endforeach()

# Manual pages and the changelog, compressed as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(packed_files)
function(install_packed source packed destination)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${packed}
    DEPENDS ${source} VERBATIM)
  set(packed_files ${packed_files} ${packed} PARENT_SCOPE)
  install(FILES ${packed} DESTINATION ${destination})
endfunction()
file(MAKE_DIRECTORY ${staging_dir}/man)
foreach(page tastrum.1 tastrum-check.1 tastrum.cfg.5)
  string(REGEX MATCH "[0-9]$" section ${page})
  install_packed(${PROJECT_SOURCE_DIR}/docs/man/${page} ${staging_dir}/man/${page}.gz
    share/man/man${section})
endforeach()
install_packed(${PROJECT_SOURCE_DIR}/CHANGELOG ${staging_dir}/changelog.gz ${TASTRUM_DOCDIR})
add_custom_target(packed_docs ALL DEPENDS ${packed_files})

# The licence as Debian's machine-readable copyright file, made from LICENSE: its copyright line
# and its text, indented, with a dot for each empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(TASTRUM_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " TASTRUM_LICENSE_TEXT " ${license}")
configure_file(${packaging_dir}/copyright.in ${staging_dir}/copyright @ONLY)
install(FILES ${staging_dir}/copyright DESTINATION ${TASTRUM_DOCDIR})

# The icon, drawn by tools/draw_icon.py, where the menu entry's Icon=tastrum finds it.
install(FILES ${packaging_dir}/icons/tastrum.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${packaging_dir}/icons/tastrum.png DESTINATION share/icons/hicolor/48x48/apps)

install(FILES ${PROJECT_SOURCE_DIR}/examples/tastrum.cfg DESTINATION ${TASTRUM_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/bilder/tastrum.cfg
  DESTINATION ${TASTRUM_DOCDIR}/examples/bilder)

# Menu entry and autostart example name the program by its installed path, which is known only
# at install time (cmake --install --prefix).
install(CODE "
  set(TASTRUM_DESKTOP_TEMPLATE \"${packaging_dir}/tastrum.desktop.in\")
  set(TASTRUM_STAGING_DIR \"${staging_dir}\")
  set(TASTRUM_DOCDIR \"${TASTRUM_DOCDIR}\")
  include(\"${packaging_dir}/desktop-entries.cmake\")
")

# A plain install keeps the settings of an earlier one.
install(CODE "
  set(TASTRUM_EXAMPLE \"${PROJECT_SOURCE_DIR}/examples/tastrum.cfg\")
  set(TASTRUM_LIBDIR \"${TASTRUM_LIBDIR}\")
  include(\"${packaging_dir}/keep-settings.cmake\")
" COMPONENT settings)

# The package keeps configuration under /etc, where dpkg keeps the user's edits on upgrades.
file(MAKE_DIRECTORY ${staging_dir}/debian)
file(CREATE_LINK /etc/tastrum/tastrum.cfg ${staging_dir}/debian/tastrum.cfg SYMBOLIC)
install(FILES ${PROJECT_SOURCE_DIR}/examples/tastrum.cfg DESTINATION /etc/tastrum
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${staging_dir}/debian/tastrum.cfg DESTINATION ${TASTRUM_LIBDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${packaging_dir}/lintian-overrides DESTINATION share/lintian/overrides
  RENAME tastrum COMPONENT debian EXCLUDE_FROM_ALL)

set(TASTRUM_MAINTAINER "Tastrum developers <tastrum@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tastrum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TASTRUM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small launcher bars for X11 desktops")
set(CPACK_PACKAGE_DESCRIPTION [[Tastrum shows one or two small bars of buttons. A click on a button
runs its command line, without a shell, and can show the command's
output in a message box. With a second monitor to the right of the
first, a second bar stands there. Everything is set in one file,
/etc/tastrum/tastrum.cfg.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_dir}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR below /usr, so that /etc is the real /etc of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};tastrum;tastrum;/"
  "${CMAKE_BINARY_DIR};tastrum;debian;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
