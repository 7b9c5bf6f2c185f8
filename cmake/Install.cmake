# Installed layout: the executable and the web client's files share one folder, because the
# program serves the files from beside itself (found through /proc/self/exe, so a link to it
# works); bin/ holds that link. The web folder's own rules install its files into
# VELQUOR_INSTALL_APP_DIR, so this file is included before it.
include(GNUInstallDirs)

set(VELQUOR_INSTALL_APP_DIR "lib/velquor")
set(velquor_packaging_src "${PROJECT_SOURCE_DIR}/packaging")
set(velquor_packaging_bin "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${velquor_packaging_bin}")

install(TARGETS velquor RUNTIME DESTINATION "${VELQUOR_INSTALL_APP_DIR}")

# A relative link keeps working wherever the tree is installed or unpacked (DESTDIR, dpkg -x).
file(RELATIVE_PATH velquor_link_target "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${VELQUOR_INSTALL_APP_DIR}/velquor")
file(CREATE_LINK "${velquor_link_target}" "${velquor_packaging_bin}/velquor" SYMBOLIC)
install(FILES "${velquor_packaging_bin}/velquor" DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${velquor_packaging_src}/velquor.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${velquor_packaging_src}/velquor.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 16 24 32 48 64 128)
    set(png "${PROJECT_SOURCE_DIR}/src/ui/resources/velquor-${size}.png")
    if(EXISTS "${png}")
        install(FILES "${png}" RENAME velquor.png
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endif()
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velquor")

# The Debian package: `cpack` in a build folder (the release preset's for distribution) gives
# velquor_<version>_<arch>.deb, installable with `apt-get install ./velquor_*.deb`.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velquor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velquor")
set(CPACK_PACKAGE_CONTACT "Velquor developers <velquor@localhost>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Use a phone's browser as a touchpad for this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Velquor serves a touchpad web page to a phone or tablet on the same local network and\n\
turns its touches into cursor moves, clicks, wheel turns and the browser Back and Forward\n\
keys on the desktop. It lives in the notification area and shows the address to open as\n\
text and as a QR code.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries' packages are worked out by dpkg-shlibdeps (package dpkg-dev) and added
# to these; setcap is for the post-installation script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")

set(VELQUOR_PACKAGED_EXECUTABLE "${CPACK_PACKAGING_INSTALL_PREFIX}/${VELQUOR_INSTALL_APP_DIR}/velquor")
configure_file("${velquor_packaging_src}/postinst.in" "${velquor_packaging_bin}/postinst" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${velquor_packaging_bin}/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
