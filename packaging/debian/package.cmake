# Installing nilo-vod on a Linux seat, and its Debian package (cpack -G DEB).
#
# The program reads and writes beside itself, as on Windows; in the package
# what a seat keeps lives where Debian keeps such things, reached through
# links beside the program:
#   /usr/lib/nilo-vod/nilo-vod, nilo-vod-media, res/, nilo-vod-session
#                                                 the program, its media process and its kiosk session
#   /usr/lib/nilo-vod/config.ini, config_url.ini  -> /etc/nilo-vod/       (conffiles)
#   /usr/lib/nilo-vod/VOD.log, VOD.old.log        -> /var/log/nilo-vod/
#   /usr/bin/nilo-vod                             -> the program, for a desktop's autostart
#   /lib/systemd/system/nilo-vod.service          the kiosk session
#   /lib/systemd/system/nilo-vod-retry.timer      starts it again after it gave up
#   /etc/X11/nilo-vod/xorg.conf                   its X server's settings (conffile)
#   /usr/share/nilo-vod/nilo-vod.desktop          an autostart entry for desktop sessions
#   /usr/share/doc/nilo-vod/                      README.md, docs/ (the seat's pages), copyright, changelog

set(NILO_SEAT_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(NILO_PROGRAM_DIR lib/nilo-vod)
set(NILO_INSTALLED_DIR /usr/${NILO_PROGRAM_DIR})

install(TARGETS nilo-vod nilo-vod-media RUNTIME DESTINATION ${NILO_PROGRAM_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION ${NILO_PROGRAM_DIR}/res
  FILES_MATCHING PATTERN "*.bmp" PATTERN "*.ico")
install(PROGRAMS ${NILO_SEAT_DIR}/nilo-vod-session DESTINATION ${NILO_PROGRAM_DIR})
install(FILES ${NILO_SEAT_DIR}/config.ini ${NILO_SEAT_DIR}/config_url.ini DESTINATION /etc/nilo-vod)
install(FILES ${NILO_SEAT_DIR}/nilo-vod.service ${NILO_SEAT_DIR}/nilo-vod-retry.timer DESTINATION /lib/systemd/system)
install(FILES ${NILO_SEAT_DIR}/xorg.conf DESTINATION /etc/X11/nilo-vod)
install(FILES ${NILO_SEAT_DIR}/nilo-vod.desktop DESTINATION share/nilo-vod)
install(DIRECTORY DESTINATION /var/log/nilo-vod)

# The links are made in the build folder and installed as links.
set(NILO_LINKS ${CMAKE_CURRENT_BINARY_DIR}/seat-links)
file(MAKE_DIRECTORY ${NILO_LINKS}/program ${NILO_LINKS}/bin)
foreach(name config.ini config_url.ini)
  file(CREATE_LINK /etc/nilo-vod/${name} ${NILO_LINKS}/program/${name} SYMBOLIC)
endforeach()
foreach(name VOD.log VOD.old.log)
  file(CREATE_LINK /var/log/nilo-vod/${name} ${NILO_LINKS}/program/${name} SYMBOLIC)
endforeach()
file(CREATE_LINK ../${NILO_PROGRAM_DIR}/nilo-vod ${NILO_LINKS}/bin/nilo-vod SYMBOLIC)
install(FILES ${NILO_LINKS}/program/config.ini ${NILO_LINKS}/program/config_url.ini ${NILO_LINKS}/program/VOD.log
  ${NILO_LINKS}/program/VOD.old.log DESTINATION ${NILO_PROGRAM_DIR})
install(FILES ${NILO_LINKS}/bin/nilo-vod DESTINATION bin)

# Debian's documentation files: the copyright, and the changelog of a native
# package compressed the way Debian wants it (no name or time stamp in the gzip header).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(NILO_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${NILO_CHANGELOG}
  COMMAND ${GZIP_PROGRAM} -9n -c ${NILO_SEAT_DIR}/changelog > ${NILO_CHANGELOG}
  DEPENDS ${NILO_SEAT_DIR}/changelog VERBATIM)
add_custom_target(nilo_package_docs ALL DEPENDS ${NILO_CHANGELOG})
install(FILES ${NILO_SEAT_DIR}/copyright ${NILO_CHANGELOG} ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION share/doc/nilo-vod)
# The pages a seat's administrator reads, in docs/ beside README.md as its
# links expect; the units' Documentation= names the Linux seat's page.
install(FILES ${PROJECT_SOURCE_DIR}/docs/linux-seat.md ${PROJECT_SOURCE_DIR}/docs/configuration.md
  ${PROJECT_SOURCE_DIR}/docs/many-seats.md DESTINATION share/doc/nilo-vod/docs)

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nilo-vod)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nilo-VOD")
set(CPACK_PACKAGE_CONTACT "Nilo-VOD developers <nilo-vod@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "movie-viewing kiosk for a library's seats")
set(CPACK_PACKAGE_DESCRIPTION "Nilo-VOD shows the library's video portal full screen in an embedded\n\
web browser and plays the videos a visitor picks in a player window of its\n\
own, locked down for a public seat. The package brings the kiosk session\n\
nilo-vod.service, which runs an X server with nothing but the kiosk in it\n\
as the system user nilo-vod.")
# Libraries by dpkg-shlibdeps; what the program loads at run time by name
# (bubblewrap: the page process's sandbox).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, bubblewrap, \
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, \
gstreamer1.0-plugins-ugly, gstreamer1.0-libav, gstreamer1.0-alsa, \
xserver-xorg-core, xserver-xorg-input-libinput | xserver-xorg-input-all, xinit, xauth, \
x11-xserver-utils, fonts-noto-cjk | fonts-nanum")
# A seat's GPU decodes films through VA-API where its driver is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-pulseaudio, locales, gstreamer1.0-vaapi, va-driver-all")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${NILO_SEAT_DIR}/conffiles ${NILO_SEAT_DIR}/postinst ${NILO_SEAT_DIR}/prerm ${NILO_SEAT_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
