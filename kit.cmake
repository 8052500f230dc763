# The door kit: the runtime, the portable platform and the Linux backends as
# one library for other doors, shared (librankscope-door.so.2) and static,
# with <rankscope/door.h>, a pkg-config file (rankscope-door.pc) and a CMake
# package (find_package(RankscopeDoor): RankscopeDoor::door and
# RankscopeDoor::door_static). The settings file reader needs libinih.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIT_SOVERSION 2)
# The library directory, with Debian's multiarch triplet where the compiler
# has one (lib/x86_64-linux-gnu): where the dynamic linker and pkg-config
# look under /usr and /usr/local alike.
set(KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT KIT_LIBDIR MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}")
  set(KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
add_library(door_kit_objects OBJECT ${RUNTIME_SOURCES} ${PLATFORM_SOURCES} ${PLATFORM_LINUX_SOURCES})
set_target_properties(door_kit_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(door_kit_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(door_kit_objects PRIVATE DOOR_PLATFORM_LINUX)
target_link_libraries(door_kit_objects PRIVATE PkgConfig::INIH)

set(KIT_PUBLIC_INCLUDE $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Only the od_ interface is exported, each symbol at version RANKSCOPE_DOOR_2.
add_library(rankscope_door SHARED $<TARGET_OBJECTS:door_kit_objects>)
set_target_properties(rankscope_door PROPERTIES OUTPUT_NAME rankscope-door EXPORT_NAME door
                      VERSION ${PROJECT_VERSION} SOVERSION ${KIT_SOVERSION}
                      LINK_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/door.map)
target_link_options(rankscope_door PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/runtime/door.map -Wl,--no-undefined)
target_link_libraries(rankscope_door PRIVATE PkgConfig::INIH)
target_include_directories(rankscope_door INTERFACE ${KIT_PUBLIC_INCLUDE})

add_library(rankscope_door_static STATIC $<TARGET_OBJECTS:door_kit_objects>)
set_target_properties(rankscope_door_static PROPERTIES OUTPUT_NAME rankscope-door EXPORT_NAME door_static)
# A door in C links the archive with the C compiler, which adds no C++
# runtime: the archive's target names it, as rankscope-door.pc's Libs.private does.
target_link_libraries(rankscope_door_static INTERFACE $<LINK_ONLY:PkgConfig::INIH> $<LINK_ONLY:stdc++> $<LINK_ONLY:m>)
target_include_directories(rankscope_door_static INTERFACE ${KIT_PUBLIC_INCLUDE})

# Hardened as the door is (see CMakeLists.txt).
if(NOT RANKSCOPE_SANITIZE)
  target_compile_options(door_kit_objects PRIVATE -fstack-protector-strong "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  target_link_options(rankscope_door PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()

install(TARGETS rankscope_door EXPORT RankscopeDoorTargets
        LIBRARY DESTINATION ${KIT_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS rankscope_door_static EXPORT RankscopeDoorTargets
        ARCHIVE DESTINATION ${KIT_LIBDIR} COMPONENT development)
# A stripped install (cmake --install --strip, CPack) keeps the archive's
# symbols and drops its debugging sections, as Debian strips static libraries.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KIT_LIBDIR}/librankscope-door.a\")
  endif()
" COMPONENT development)
install(FILES runtime/door.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rankscope COMPONENT development)

set(KIT_CMAKE_DIR ${KIT_LIBDIR}/cmake/RankscopeDoor)
install(EXPORT RankscopeDoorTargets NAMESPACE RankscopeDoor:: DESTINATION ${KIT_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/RankscopeDoorConfig.cmake.in ${CMAKE_BINARY_DIR}/RankscopeDoorConfig.cmake
                              INSTALL_DESTINATION ${KIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/RankscopeDoorConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/RankscopeDoorConfig.cmake ${CMAKE_BINARY_DIR}/RankscopeDoorConfigVersion.cmake
        DESTINATION ${KIT_CMAKE_DIR} COMPONENT development)

# The pkg-config file names the prefix the tree is installed under (the one
# of `cmake --install --prefix`, or the package's /usr), so it is written at
# install time.
install(CODE "
  set(KIT_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KIT_LIBDIR \"${KIT_LIBDIR}\")
  set(KIT_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KIT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/rankscope-door.pc.in\" \"${CMAKE_BINARY_DIR}/pkgconfig/rankscope-door.pc\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/pkgconfig/rankscope-door.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${KIT_LIBDIR}/pkgconfig\")
" COMPONENT development)
