# Installing and packaging: `cmake --install` puts the door and the sample
# board generator in bin/, the man pages in share/man/, README, the board
# guides and an example rankscope.ini in share/doc/rankscope/; CPack makes a
# Debian package of the same tree (`make deb`).
include(GNUInstallDirs)

install(TARGETS rankscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:make-sample-board> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME rankscope-sample-board)
install(FILES docs/rankscope.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/rankscope.ini.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides and the picture where README's links look for them.
install(DIRECTORY docs/boards/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/boards FILES_MATCHING PATTERN "*.md")
install(FILES docs/ranking.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES docs/rankscope.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "rankscope")
set(CPACK_PACKAGE_VENDOR "RANKSCOPE")
set(CPACK_PACKAGE_CONTACT "RANKSCOPE maintainers <rankscope@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TOP TEN bar charts of a BBS's users, as a door")
set(CPACK_PACKAGE_DESCRIPTION "A BBS door that draws TOP TEN bar charts of a board's users (calls,\nuploads, downloads, messages) for the caller on ANSI, AVATAR or plain\nterminals, reads the user bases of RemoteAccess, Synchronet, Mystic,\nENiGMA, WWIV, Talisman and Maximus, and writes the charts as bulletins.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
# The door alone; the kit's library and development files are not part of it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
