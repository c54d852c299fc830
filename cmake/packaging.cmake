# Install rules and the Debian package (CPack's DEB generator); scripts/package
# builds the package. The installed tree, under any prefix:
#
#   bin/fennowick                  the start command (packaging/fennowick.sh)
#   bin/fennowick-history          the history window's (packaging/fennowick-history.sh)
#   games/fennowick, games/fennowick-history
#                                  links to them, where Debian keeps games
#   lib/fennowick/fennowick        the launcher
#   lib/fennowick/fennowick-history  the history window
#   lib/fennowick/launcher-folder.sh the launcher folder's set-up, which
#                                  both start commands source
#   share/fennowick/               the data files the start command copies
#                                  into each player's launcher folder
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man6
#                                  (fennowick-history.6 a link to fennowick.6)
#   share/doc/fennowick/           copyright and changelog.gz
#
# Only the two programs are installed: the static libraries, the tests and
# the tools stay in the build tree.
if(NOT TARGET fennowick OR WIN32 OR APPLE)
  return()
endif()

set(FENNOWICK_APP_ID io.github.fennowick.Fennowick)
set(FENNOWICK_PACKAGE_MAINTAINER
  "Fennowick maintainers <maintainers@users.noreply.c-seed-d1a18d1d.example>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set(packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(assets_dir "${PROJECT_SOURCE_DIR}/assets")

# The changelog and the metainfo name the version too; a version bump without
# their entries would ship a package that contradicts itself.
file(STRINGS "${packaging_dir}/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^fennowick \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for ${PROJECT_VERSION}")
endif()
file(READ "${packaging_dir}/${FENNOWICK_APP_ID}.metainfo.xml" metainfo_text)
if(NOT metainfo_text MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "the metainfo has no release ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${packaging_dir}/changelog" "${packaging_dir}/${FENNOWICK_APP_ID}.metainfo.xml")

# Debian wants both compressed at the highest level and without a time stamp.
set(compressed_docs)
foreach(doc changelog fennowick.6)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/packaging/${doc}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/packaging"
    COMMAND gzip -9nc "${packaging_dir}/${doc}" > "${compressed}"
    DEPENDS "${packaging_dir}/${doc}"
    VERBATIM)
  list(APPEND compressed_docs "${compressed}")
endforeach()
add_custom_target(fennowick_packaging_docs ALL DEPENDS ${compressed_docs})

install(TARGETS fennowick fennowick_history RUNTIME DESTINATION lib/fennowick)
install(FILES "${packaging_dir}/launcher-folder.sh" DESTINATION lib/fennowick)
# A package of the section games keeps its commands in /usr/games, which
# root's PATH and some others lack; the commands stay in bin as well.
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/packaging/games")
foreach(command fennowick fennowick-history)
  install(PROGRAMS "${packaging_dir}/${command}.sh" DESTINATION bin RENAME ${command})
  file(CREATE_LINK ../bin/${command} "${CMAKE_CURRENT_BINARY_DIR}/packaging/games/${command}"
    SYMBOLIC)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/games/${command}" DESTINATION games)
endforeach()
install(FILES
  "${assets_dir}/loading.png" "${assets_dir}/start.wav"
  "${assets_dir}/save.wav" "${assets_dir}/new.wav"
  DESTINATION share/fennowick)
install(FILES "${packaging_dir}/${FENNOWICK_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${packaging_dir}/${FENNOWICK_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
foreach(size 48 128 256)
  install(FILES "${assets_dir}/icon_${size}.png"
    DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ${FENNOWICK_APP_ID}.png)
endforeach()
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/fennowick.6.gz" DESTINATION share/man/man6)
# One page tells of both commands.
file(CREATE_LINK fennowick.6.gz "${CMAKE_CURRENT_BINARY_DIR}/packaging/fennowick-history.6.gz"
  SYMBOLIC)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/fennowick-history.6.gz"
  DESTINATION share/man/man6)
install(FILES "${packaging_dir}/copyright" "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz"
  DESTINATION share/doc/fennowick)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennowick)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Fennowick developers")
set(CPACK_PACKAGE_CONTACT "${FENNOWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher keeping several UNDERTALE versions and saves")
set(CPACK_PACKAGE_DESCRIPTION
  "Fennowick keeps several installed versions of the game UNDERTALE and several
stored saves side by side. Pick a version and a save and press Run: the
launcher swaps that save into the game's live save folder and starts that
version through Wine. While it stays open it copies each new save back into
the stored save it came from. New versions are downloaded over HTTPS.
The states that save-backs, saves and deletes replace are kept for a time,
and a window of its own (fennowick-history) lists them and restores any of
them as a new stored save.

UNDERTALE itself is not part of this package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FENNOWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/fennowick/fennowick")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program links Qt's GUI library, so the computed dependencies name
# libqt6gui6, which also ships the X11 platform plugin (libqxcb.so) the
# launcher asks for wherever an X display is there, Xwayland included;
# scripts/test-package checks that it stays so. Windows versions of the game
# start through wine; a native one does not. On a Wayland session without
# Xwayland, Qt's Wayland plugin is the only one that can show a window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
