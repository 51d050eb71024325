# Writes the menu entry and the autostart example with the installed program's path.
# A relative --prefix counts from the folder cmake --install runs in, as the files do.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
set(program "${prefix}/bin/tastrum")
set(TASTRUM_TRY_EXEC "${program}")
# Exec takes quoted arguments; inside quotes ", `, $ and \ need a backslash, which the entry's
# own string rules then double.
if(program MATCHES "^[A-Za-z0-9_./+-]+$")
  set(TASTRUM_EXEC "${program}")
else()
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" escaped "${program}")
  string(REPLACE "\\" "\\\\" escaped "${escaped}")
  set(TASTRUM_EXEC "\"${escaped}\"")
endif()
set(entry "${TASTRUM_STAGING_DIR}/tastrum.desktop")
configure_file("${TASTRUM_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${TASTRUM_DOCDIR}/examples/autostart")
