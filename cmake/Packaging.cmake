# What a system install carries besides the programs (manual pages, AppStream metadata, the
# Debian copyright and changelog), and the Debian package built from it by CPack's DEB
# generator (scripts/package).
include(GNUInstallDirs)

# The AppStream id names the component in software centres; the date is the version's release.
set(HQ_APPSTREAM_ID org.example.hexquill)
set(HQ_RELEASE_DATE 2026-12-13)
set(HQ_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")
# The Debian revision: the packaging's own number under the program's version.
set(HQ_DEBIAN_RELEASE 1)
set(HQ_DEBIAN_VERSION ${PROJECT_VERSION}-${HQ_DEBIAN_RELEASE})
set(HQ_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hexquill)
set(HQ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/distribution)
set(HQ_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

find_program(HQ_GZIP gzip REQUIRED)

# Compressed as Debian wants them: best compression, no name or time stamp inside, so the same
# text always gives the same bytes.
set(HQ_PACKAGE_FILES)
function(hq_gzip source name)
  set(out ${HQ_PACKAGING_OUT}/gz/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HQ_PACKAGING_OUT}/gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${HQ_PACKAGING_OUT}/gz/${name}
    COMMAND ${HQ_GZIP} -n -9 -f ${HQ_PACKAGING_OUT}/gz/${name}
    DEPENDS ${source}
    VERBATIM)
  set(HQ_PACKAGE_FILES ${HQ_PACKAGE_FILES} ${out} PARENT_SCOPE)
endfunction()

hq_gzip(${PROJECT_SOURCE_DIR}/cli/hexquill-cli.1 hexquill-cli.1)
install(FILES ${HQ_PACKAGING_OUT}/gz/hexquill-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${HQ_PACKAGING_DIR}/changelog.Debian.in ${HQ_PACKAGING_OUT}/changelog.Debian @ONLY)
hq_gzip(${HQ_PACKAGING_OUT}/changelog.Debian changelog.Debian)
install(FILES ${HQ_PACKAGING_DIR}/copyright ${HQ_PACKAGING_OUT}/gz/changelog.Debian.gz DESTINATION ${HQ_DOC_DIR})

if(HQ_WITH_UI)
  hq_gzip(${PROJECT_SOURCE_DIR}/app/hexquill.1 hexquill.1)
  install(FILES ${HQ_PACKAGING_OUT}/gz/hexquill.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  configure_file(${HQ_PACKAGING_DIR}/hexquill.metainfo.xml.in ${HQ_PACKAGING_OUT}/${HQ_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${HQ_PACKAGING_OUT}/${HQ_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()

add_custom_target(hq_package_files ALL DEPENDS ${HQ_PACKAGE_FILES})

# The package holds the window too, so it is only made where the window is built.
if(NOT HQ_WITH_UI)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hexquill)
set(CPACK_PACKAGE_VENDOR "Hexquill developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_THREADS 0)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HQ_DEBIAN_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Hexquill developers <hexquill@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.example.org/hexquill)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps reads the libraries the programs link and adds them to Depends. What the window
# loads at run time no library link shows, so it is named here:
# - the X11 (xcb) platform plugin, without which the window cannot start. In Debian 12 it is in
#   libqt6gui6 itself (qt6-qpa-plugins holds only the VNC and TUIO plugins), so the link's
#   dependency covers it; it is declared for the plugin's sake all the same, so that a package
#   split that moves the plugin shows up here.
# - Recommends: a CJK font, since every label of the window is Chinese (boxes without one), and
#   Qt's own translations, for its Chinese buttons and file dialogs.
set(HQ_QT_PLATFORM_PLUGIN_PACKAGE "libqt6gui6 (>= 6.4)")
set(HQ_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${HQ_QT_PLATFORM_PLUGIN_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${HQ_RECOMMENDS}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "turn any file into a hexadecimal text file and back
Hexquill writes any file as plain text: a header line recording the file's
name, a description and its size, then the bytes as upper-case hexadecimal
pairs, a fixed number to a line. The text goes where only text goes (a mail
body, a chat, a form field, a printout) and is restored byte for byte under
its original name, after its size (and optional CRC-32) has been checked.

This package holds the window, hexquill, which converts a dropped file with
one button, and the command line tool, hexquill-cli, which converts files of
any size as a stream, also from standard input to standard output.")
include(CPack)
