# Puts the example settings beside the program, unless settings are there already: a new
# install never overwrites the user's tastrum.cfg.
set(settings "${CMAKE_INSTALL_PREFIX}/${TASTRUM_LIBDIR}/tastrum.cfg")
if(EXISTS "$ENV{DESTDIR}${settings}" OR IS_SYMLINK "$ENV{DESTDIR}${settings}")
  message(STATUS "Kept: $ENV{DESTDIR}${settings}")
else()
  file(INSTALL "${TASTRUM_EXAMPLE}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${TASTRUM_LIBDIR}")
endif()
