# `scripts/package`: a Debian package of what `cmake --install` puts in place
# (the program, its private library, the launcher entry, the icons and the
# software-centre description), plus the changelog and the copyright that
# Debian's policy asks of every package.
include(GNUInstallDirs)
set(tvl_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tovalin)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/host/linux/debian/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/host/linux/debian/changelog)
add_custom_target(tvl_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/host/linux/debian/copyright
  DESTINATION ${tvl_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovalin)
set(CPACK_PACKAGE_VENDOR tovalinworks)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tovalin Player maintainers <maintainers@users.noreply.c-seed-5885f1bf.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack indents the lines after the first itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "photo and video viewer with a music player
Tovalin Player shows the photos and videos of a folder one at a time, full
screen, and plays music alongside. A folder is indexed in the background so
that large collections open at once. The program only reads the files it
shows: it never changes, moves or deletes them.")
# Depends: the linked libraries, as dpkg-shlibdeps finds them (Qt's X11
# platform plug-in comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so shlibdeps cannot see them; the program starts
# without them (no video or music without libmpv, no HEIC/HEIF/AVIF without
# libheif, no WebP without Qt's extra image plug-ins).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libmpv2, libheif1, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
