# What `cmake --install` puts where under CMAKE_INSTALL_PREFIX (/usr/local by default; /usr in the
# Debian package), in the usual places of a Linux install:
#   bin/                    quendrial, quendrial-service
#   libexec/quendrial/      their private helpers, not on any search path: the PDF text reader
#                           the knowledge base runs and the module the screen host loads on first
#                           use (libexec rather than lib/: no shared library anyone else links,
#                           so nothing for ldconfig, whose call CPack adds for a .so in lib/)
#   share/quendrial/web/    the web interface, which quendrial-service serves when started
#                           without --static-dir (the desktop program embeds its own copy)
#   share/applications/     the desktop entry
#   share/icons/hicolor/    the icon, scalable and 256x256
#   share/man/man1/         the manual pages
#   share/doc/quendrial/    the copyright file and the changelog
# The programs find their helpers and the web interface relative to their own folder
# (base/program_files.h), so the install works under any prefix and from a DESTDIR.

include(GNUInstallDirs)

# An install copies what the build made and builds nothing: `make install` and `make package`
# build the programs first, and cpack run from a test must not start a build of its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The folders the programs look in, fixed relative to bin/ (base/program_files.h).
set(VARMELLO_INSTALL_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/quendrial")
set(VARMELLO_INSTALL_WEB_DIR "${CMAKE_INSTALL_DATADIR}/quendrial/web")
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_LIBEXECDIR STREQUAL "libexec"
   OR NOT CMAKE_INSTALL_DATADIR STREQUAL "share")
  message(FATAL_ERROR "The programs look for their helpers in ../libexec/quendrial and their web "
    "interface in ../share/quendrial/web from bin/: keep CMAKE_INSTALL_BINDIR, "
    "CMAKE_INSTALL_LIBEXECDIR and CMAKE_INSTALL_DATADIR at their defaults")
endif()

install(TARGETS quendrial quendrial-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS varmello_pdf_text RUNTIME DESTINATION ${VARMELLO_INSTALL_HELPER_DIR})
install(TARGETS varmello_x11_host LIBRARY DESTINATION ${VARMELLO_INSTALL_HELPER_DIR})
if(VARMELLO_WEB_DIST)  # a tree without web/ embeds the fallback page and installs no interface
  install(DIRECTORY ${VARMELLO_WEB_DIST}/ DESTINATION ${VARMELLO_INSTALL_WEB_DIR})
endif()

set(varmello_desktop_data ${PROJECT_SOURCE_DIR}/apps/quendrial/data)
install(FILES ${varmello_desktop_data}/quendrial.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${varmello_desktop_data}/quendrial.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${varmello_desktop_data}/quendrial-256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME quendrial.png)

# The manual pages and the changelog go in compressed as Debian has them (gzip -9n: no name, no
# time, so the same text gives the same bytes); compressed at configure time, again when a
# source changes.
function(varmello_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/install-gzipped/${name}.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-gzipped)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${compressed}
    RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${gzip_status}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

varmello_install_gzipped(${PROJECT_SOURCE_DIR}/apps/quendrial/quendrial.1
  ${CMAKE_INSTALL_MANDIR}/man1)
varmello_install_gzipped(${PROJECT_SOURCE_DIR}/apps/quendrial-service/quendrial-service.1
  ${CMAKE_INSTALL_MANDIR}/man1)
varmello_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
