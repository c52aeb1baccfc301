# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package).
# Paths are relative to the install prefix; the package installs under /usr.

include(GNUInstallDirs)

set(LUMO_DATA_FOLDER ${CMAKE_INSTALL_DATADIR}/lumoscreenrecorder)
# The desktop entry and the AppStream metadata share the application's reverse-DNS id.
set(LUMO_APP_ID example.lumo_recorder.lumoscreenrecorder)
set(LUMO_ICON_NAME lumoscreenrecorder)
set(LUMO_ICON_SIZES 48 128 256)

# The web addresses have one home, the recorder's header; the metadata takes them from there.
file(STRINGS ${PROJECT_SOURCE_DIR}/recorder/WebAddresses.h LUMO_HOME_PAGE REGEX "kHomePage = \"[^\"]+\"")
string(REGEX REPLACE ".*kHomePage = \"([^\"]+)\".*" "\\1" LUMO_HOME_PAGE "${LUMO_HOME_PAGE}")
file(STRINGS ${PROJECT_SOURCE_DIR}/recorder/WebAddresses.h LUMO_HELP_PAGE REGEX "kHelpPage = \"[^\"]+\"")
string(REGEX REPLACE ".*kHelpPage = \"([^\"]+)\".*" "\\1" LUMO_HELP_PAGE "${LUMO_HELP_PAGE}")
if(NOT LUMO_HOME_PAGE MATCHES "^https://" OR NOT LUMO_HELP_PAGE MATCHES "^https://")
  message(FATAL_ERROR "recorder/WebAddresses.h: kHomePage or kHelpPage not found")
endif()

install(TARGETS lumoscreenrecorder lumo-transcode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/language/ DESTINATION ${LUMO_DATA_FOLDER}/language
        FILES_MATCHING PATTERN "*.ini")

set(LUMO_DESKTOP_SOURCE ${PROJECT_SOURCE_DIR}/resources/desktop)
set(LUMO_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/install-files)
install(FILES ${LUMO_DESKTOP_SOURCE}/${LUMO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${LUMO_DESKTOP_SOURCE}/${LUMO_APP_ID}.metainfo.xml.in ${LUMO_PACKAGE_STAGE}/${LUMO_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${LUMO_PACKAGE_STAGE}/${LUMO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the SVG is the source; the fixed sizes are rendered from it at build time.
set(LUMO_ICON_SVG ${LUMO_DESKTOP_SOURCE}/${LUMO_ICON_NAME}.svg)
install(FILES ${LUMO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(LUMO_RSVG_CONVERT rsvg-convert)
if(LUMO_RSVG_CONVERT)
  set(LUMO_ICON_FILES)
  foreach(size IN LISTS LUMO_ICON_SIZES)
    set(png ${LUMO_PACKAGE_STAGE}/icons/${size}x${size}/${LUMO_ICON_NAME}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMO_PACKAGE_STAGE}/icons/${size}x${size}
      COMMAND ${LUMO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${LUMO_ICON_SVG}
      DEPENDS ${LUMO_ICON_SVG}
      COMMENT "Rendering the ${size} px icon")
    list(APPEND LUMO_ICON_FILES ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(lumo_icons ALL DEPENDS ${LUMO_ICON_FILES})
else()
  message(STATUS "rsvg-convert not found: the install has the scalable icon only (scripts/install-deps adds it)")
endif()

# Manual pages, with the version filled in and compressed as Debian keeps them.
set(LUMO_MAN_FILES)
foreach(page lumoscreenrecorder lumo-transcode)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in ${LUMO_PACKAGE_STAGE}/man/${page}.1 @ONLY)
  set(gz ${LUMO_PACKAGE_STAGE}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nkf ${LUMO_PACKAGE_STAGE}/man/${page}.1
    DEPENDS ${LUMO_PACKAGE_STAGE}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND LUMO_MAN_FILES ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(lumo_man_pages ALL DEPENDS ${LUMO_MAN_FILES})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumoscreenrecorder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumo")
set(CPACK_PACKAGE_CONTACT "Lumo Screen Recorder <support@lumo-recorder.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop screen recorder with sound, captions and watermarks")
# The summary is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumo Screen Recorder records a chosen rectangle of the X11 screen, with the\n"
    "mouse pointer and optionally the sound of a PulseAudio source, into mp4, swf,\n"
    "flv, wmv, mkv, avi or webm files, controlled by buttons or by the hotkeys\n"
    "Alt+S, Alt+P, Alt+R and Alt+T. lumo-transcode runs a recording or a\n"
    "conversion from the command line.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMO_HOME_PAGE})
# Dependencies are computed from the libraries the installed programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
