# What `cmake --install` puts under the prefix, and the Debian package made of
# it (`make package`):
#   bin/melodeck, bin/songshelf
#   share/melodeck/            instruments (patches/timidity.cfg), background.gif,
#                              melodeck.png, demo songs (songs/)
#   share/applications/        melodeck.desktop (the .kar handler, not in menus),
#                              songshelf.desktop (the menu entry)
#   share/icons/hicolor/       the program's icon at 48 and 128 pixels
#   share/mime/packages/       melodeck.xml: audio/x-karaoke for *.kar
#   share/metainfo/            org.melodeck.Songshelf.metainfo.xml: the AppStream
#                              description software centres show
#   share/man/man1/            melodeck.1.gz, songshelf.1.gz
# The developer commands (melodeck-render, melodeck-frames, ...) are not part
# of it; `cmake --install build --component tools` adds them.
# platform/file_association.cpp looks for exactly these desktop entry and
# MIME package names beside the data folder to know it runs installed.

# Demo songs in the data folder of the build tree too, as installed.
file(GLOB demo_songs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/songs/*.kar)
foreach(song ${demo_songs})
  get_filename_component(name ${song} NAME)
  configure_file(${song} ${MELODECK_DATA_DIR}/songs/${name} COPYONLY)
endforeach()

install(DIRECTORY ${MELODECK_DATA_DIR}/ DESTINATION share/melodeck)
install(FILES resources/desktop/melodeck.desktop resources/desktop/songshelf.desktop
        DESTINATION share/applications)
install(FILES resources/icon/melodeck-48.png DESTINATION share/icons/hicolor/48x48/apps
        RENAME melodeck.png)
install(FILES resources/icon/melodeck.png DESTINATION share/icons/hicolor/128x128/apps)
install(FILES resources/mime/melodeck.xml DESTINATION share/mime/packages)
install(FILES resources/desktop/org.melodeck.Songshelf.metainfo.xml DESTINATION share/metainfo)

# Manual pages, with the version filled in and compressed as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages "")
foreach(page melodeck songshelf)
  set(VERSION ${PROJECT_VERSION})
  configure_file(resources/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)

# The Debian package: melodeck_VERSION_ARCH.deb. Dependencies come from the
# shared libraries the programs link (dpkg-shlibdeps), plus the instruments.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME melodeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Melodeck developers <melodeck@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "karaoke player for MIDI songs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Melodeck plays karaoke MIDI songs (.kar files and Standard MIDI Files) with\ntheir lyrics shown line by line over a background picture, a bouncing ball\nand a strip of the coming syllables. The music is synthesised from GUS\ninstrument patches (Debian's freepats by default). Songshelf, the song\ncatalogue, lists a folder of songs and plays them one after another.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "freepats, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont, xdg-user-dirs, fonts-noto-core, fonts-noto-cjk")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
