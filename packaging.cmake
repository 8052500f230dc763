# Installing and packaging: `cmake --install` puts the door and the sample
# board generator in bin/, the man pages (compressed) in share/man/, README,
# the copyright and licence, the changelog, the board guides and an example rankscope.ini
# in share/doc/rankscope/, the nightly bulletins' systemd units in
# lib/systemd/system/, and /etc/rankscope.ini (every key commented out), a
# cron example and a logrotate file in /etc, each only where none is yet, so
# a reinstall keeps a sysop's edits. CPack makes a Debian package of the same
# tree (`make deb`), the /etc files its conffiles. Beside it, the door kit
# (kit.cmake) makes two more: its shared library and its development files.
include(GNUInstallDirs)

# Every file installed here belongs to the door's package, unless it says otherwise.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME door)

# The compressed man pages and changelog, as Debian ships them (gzip -9n:
# no name or time stamp inside, so a rebuild gives the same bytes).
set(RANKSCOPE_MAN_PAGES docs/rankscope.1 docs/rankscope-sample-board.1 docs/rankscope.ini.5)
set(compressed)
foreach(source ${RANKSCOPE_MAN_PAGES} dist/changelog)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${out}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(rankscope-install-files ALL DEPENDS ${compressed})

install(TARGETS rankscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:make-sample-board> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME rankscope-sample-board)
# Installed under another name than the target's, so stripped here as
# install(TARGETS) strips its own (`cmake --install --strip`, CPack).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rankscope-sample-board\")
  endif()
")
install(FILES ${CMAKE_BINARY_DIR}/dist/rankscope.1.gz ${CMAKE_BINARY_DIR}/dist/rankscope-sample-board.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/dist/rankscope.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# The licence is in copyright, as Debian has it.
install(FILES README.md dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's Debian changelog is changelog.gz.
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides, the notes and the picture where README's links look for them.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
install(FILES docs/ranking.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES docs/rankscope.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Files that name the installed program take its path at install time, so
# they follow `--prefix` and the package's /usr alike.
set(RANKSCOPE_GENERATED ${CMAKE_BINARY_DIR}/dist/installed)
install(CODE "
  set(BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/rankscope-bulletins@.service.in\"
                 \"${RANKSCOPE_GENERATED}/rankscope-bulletins@.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/cron.d.in\" \"${RANKSCOPE_GENERATED}/rankscope.cron\" @ONLY)
")
# systemd reads lib/systemd/system under /usr and /usr/local alike.
install(FILES ${RANKSCOPE_GENERATED}/rankscope-bulletins@.service dist/rankscope-bulletins@.timer
        DESTINATION lib/systemd/system)

# The door looks for /etc/rankscope.ini whatever the prefix. Each /etc file
# is put there only when none is, so reinstalling never undoes a sysop's edit.
function(install_etc_file source destination)
  install(CODE "
    if(NOT EXISTS \"\$ENV{DESTDIR}${destination}\")
      get_filename_component(dir \"${destination}\" DIRECTORY)
      get_filename_component(name \"${destination}\" NAME)
      file(INSTALL \"${source}\" DESTINATION \"\${dir}\" RENAME \"\${name}\"
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      message(STATUS \"Kept: \$ENV{DESTDIR}${destination}\")
    endif()
  ")
endfunction()
install_etc_file(${CMAKE_SOURCE_DIR}/docs/rankscope.ini /etc/rankscope.ini)
install_etc_file(${RANKSCOPE_GENERATED}/rankscope.cron /etc/cron.d/rankscope)
install_etc_file(${CMAKE_SOURCE_DIR}/dist/logrotate /etc/logrotate.d/rankscope)

# `cpack` and `make install` build only what they install, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "rankscope")
set(CPACK_PACKAGE_VENDOR "The RANKSCOPE developers")
# The project has no mailing list: the address is in a reserved domain, so
# it can reach no one by mistake. A maintainer who packages it sets their own.
set(RANKSCOPE_MAINTAINER "The RANKSCOPE developers <maintainers@rankscope.invalid>" CACHE STRING
    "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${RANKSCOPE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RANKSCOPE_MAINTAINER}")
set(RANKSCOPE_SUMMARY "TOP TEN bar charts of a BBS's users, as a door")
# Each package's description below starts with its own synopsis. CPack puts
# this summary in front of every description unless it is CPack's default
# one, so it is left at that (it appears nowhere else).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_DESCRIPTION "A BBS door that draws TOP TEN bar charts of a board's users (calls,\nuploads, downloads, messages) for the caller on ANSI, AVATAR or plain\nterminals, reads the user bases of RemoteAccess, Synchronet, Mystic,\nENiGMA, WWIV, Talisman and Maximus, and writes the charts as bulletins.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_PREFIX "/usr")
# Installed with DESTDIR, so the /etc files and the units' program path are
# laid out as on the sysop's machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# Packages split the usual way: the door (rankscope), the kit's shared
# library named by its SONAME (librankscope-door2) and the kit's development
# files (librankscope-door-dev), each with the copyright and changelog.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL door)
set(CPACK_DEBIAN_DOOR_PACKAGE_NAME "rankscope")
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_DOOR_DESCRIPTION "${RANKSCOPE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DOOR_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/dist/conffiles")
if(TARGET rankscope_door)
  list(APPEND CPACK_COMPONENTS_ALL library development)
  set(kit_about "The RANKSCOPE door kit is the door runtime under RANKSCOPE as a library\nfor BBS doors in C and C++ (the od_ interface): every drop file a board\nwrites, every line a Linux board hands a door (standard input and output,\nsockets, telnet, serial ports), UTF-8 callers, the sysop's terminal and\nkeys, the node monitor.")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "librankscope-door${KIT_SOVERSION}")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
  # A shlibs file for the doors built against it, and ldconfig by trigger.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/dist/kit/triggers")
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/deb_ldconfig_trigger.cmake")
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "door kit for BBS doors - shared library\n${kit_about}\n.\nThis package holds the shared library.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "librankscope-door-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
  # The static archive and rankscope-door.pc name libinih.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libinih-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "door kit for BBS doors - development files\n${kit_about}\n.\nThis package holds the header <rankscope/door.h>, the static library,\nthe pkg-config file, the CMake package, the reference and two example doors.")
  install(FILES dist/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} COMPONENT library)
  install(FILES dist/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME} COMPONENT development)
  set(kit_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/librankscope-door-dev)
  install(FILES docs/kit.md DESTINATION ${kit_doc} COMPONENT development)
  install(DIRECTORY examples/ DESTINATION ${kit_doc}/examples COMPONENT development)
endif()
include(CPack)
