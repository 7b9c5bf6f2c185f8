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
# Debian's layout for a package's documents: the licence as a machine-readable copyright file
# and the packaging history, compressed without a time stamp so that two builds match.
set(velquor_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/velquor")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${velquor_packaging_src}/copyright"
        DESTINATION "${velquor_doc_dir}")

# A package is built for the Debian release of the machine that builds it: dpkg-shlibdeps takes
# its Depends from that release's libraries, so a package built on 12 does not install on 13 or
# the other way round. Its version says which (Debian's "+deb12" style, which also orders 13's
# above 12's for an upgrade) and its changelog names that release's distribution.
cmake_host_system_information(RESULT velquor_host_codename QUERY DISTRIB_VERSION_CODENAME)
set(VELQUOR_DEB_RELEASE "${velquor_host_codename}" CACHE STRING
    "Debian release the .deb is for (bookworm or trixie); default: this machine's, from /etc/os-release")
set(velquor_deb_revision "1")
set(velquor_deb_suffix_bookworm "+deb12")
set(velquor_deb_suffix_trixie "+deb13")
# Other releases configure (the build and the install rules do not care); cpack_checks.cmake
# refuses to pack for them.
if(DEFINED velquor_deb_suffix_${VELQUOR_DEB_RELEASE})
    set(velquor_deb_known_release TRUE)
    set(velquor_deb_full_revision "${velquor_deb_revision}${velquor_deb_suffix_${VELQUOR_DEB_RELEASE}}")
else()
    set(velquor_deb_known_release FALSE)
    set(velquor_deb_full_revision "${velquor_deb_revision}")
endif()

# The packaged changelog: the source's, its first line naming this build's version and release.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${velquor_packaging_src}/changelog.Debian")
file(READ "${velquor_packaging_src}/changelog.Debian" velquor_changelog)
string(REGEX REPLACE "^velquor \\([^)]*\\) [^;]*;"
       "velquor (${PROJECT_VERSION}-${velquor_deb_full_revision}) ${VELQUOR_DEB_RELEASE};"
       velquor_changelog "${velquor_changelog}")
# Written through a copy that changes the file only when its text does (no rebuild otherwise).
file(WRITE "${velquor_packaging_bin}/changelog.Debian.new" "${velquor_changelog}")
configure_file("${velquor_packaging_bin}/changelog.Debian.new" "${velquor_packaging_bin}/changelog.Debian"
               COPYONLY)
find_program(VELQUOR_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT "${velquor_packaging_bin}/changelog.Debian.gz"
    COMMAND "${VELQUOR_GZIP}" -9n -c "${velquor_packaging_bin}/changelog.Debian"
            > "${velquor_packaging_bin}/changelog.Debian.gz"
    DEPENDS "${velquor_packaging_bin}/changelog.Debian"
    VERBATIM)
add_custom_target(velquor_changelog ALL DEPENDS "${velquor_packaging_bin}/changelog.Debian.gz")
install(FILES "${velquor_packaging_bin}/changelog.Debian.gz" DESTINATION "${velquor_doc_dir}")
add_custom_command(
    OUTPUT "${velquor_packaging_bin}/velquor.1.gz"
    COMMAND "${VELQUOR_GZIP}" -9n -c "${velquor_packaging_src}/velquor.1"
            > "${velquor_packaging_bin}/velquor.1.gz"
    DEPENDS "${velquor_packaging_src}/velquor.1"
    VERBATIM)
add_custom_target(velquor_manual ALL DEPENDS "${velquor_packaging_bin}/velquor.1.gz")
install(FILES "${velquor_packaging_bin}/velquor.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${velquor_packaging_src}/lintian-overrides" RENAME velquor
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides")
# Folders get the same mode whatever the umask of whoever installs or packs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The Debian package: `cpack` in a build folder (scripts/package-deb.sh does it from the release
# preset) gives velquor_<version>-<revision>_<arch>.deb, installable with
# `apt-get install ./velquor_*.deb`.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velquor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${velquor_deb_full_revision}")
# For cpack_checks.cmake (only CPACK_ variables reach it).
set(CPACK_VELQUOR_DEB_RELEASE "${VELQUOR_DEB_RELEASE}")
set(CPACK_VELQUOR_DEB_RELEASE_KNOWN ${velquor_deb_known_release})
# The package's version is the changelog's first entry: a new version needs a new entry.
file(STRINGS "${velquor_packaging_src}/changelog.Debian" velquor_changelog_top LIMIT_COUNT 1)
if(NOT velquor_changelog_top MATCHES "^velquor \\(${PROJECT_VERSION}-${velquor_deb_revision}\\) ")
    message(FATAL_ERROR "packaging/changelog.Debian starts with \"${velquor_changelog_top}\": add an "
                        "entry for ${PROJECT_VERSION}-${velquor_deb_revision}")
endif()
set(CPACK_PACKAGE_VENDOR "Velquor")
set(CPACK_PACKAGE_CONTACT "Velquor developers <maintainers@velquor.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velquor.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "use a phone's browser as a touchpad for this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Velquor serves a touchpad web page to a phone or tablet on the same local\n\
network and turns its touches into cursor moves, clicks, wheel turns and the\n\
browser Back and Forward keys on the desktop. It lives in the notification\n\
area and shows the address to open as text and as a QR code.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries' packages are worked out by dpkg-shlibdeps (package dpkg-dev) and added
# to these; setcap is for the post-installation script, qt6-wayland for Wayland desktops without
# Xwayland (Qt loads it as a plugin, so dpkg-shlibdeps cannot see it). cpack_checks.cmake stops
# the packing when dpkg-shlibdeps is missing rather than leave the libraries out.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, qt6-wayland")
set(CPACK_PROJECT_CONFIG_FILE "${velquor_packaging_src}/cpack_checks.cmake")
# The dialogs' captions and the About box are partly Japanese: without a CJK font they draw as
# empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")

set(VELQUOR_PACKAGED_EXECUTABLE "${CPACK_PACKAGING_INSTALL_PREFIX}/${VELQUOR_INSTALL_APP_DIR}/velquor")
configure_file("${velquor_packaging_src}/postinst.in" "${velquor_packaging_bin}/postinst" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${velquor_packaging_bin}/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
