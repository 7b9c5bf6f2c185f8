# Read by cpack before it packs. Without dpkg-shlibdeps, CPack's DEB generator silently leaves
# the shared libraries out of Depends, and without `file` it cannot tell executables apart: a
# package built that way installs and then fails to start, so stop here instead.
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(velquor_shlibdeps dpkg-shlibdeps)
    find_program(velquor_file file)
    if(NOT velquor_shlibdeps OR NOT velquor_file)
        message(FATAL_ERROR "velquor: packaging the .deb needs dpkg-shlibdeps (Debian package "
                            "dpkg-dev) and file: sudo apt-get install dpkg-dev file")
    endif()
    # Its Depends would come from a release whose names no suffix tells apart.
    if(NOT CPACK_VELQUOR_DEB_RELEASE_KNOWN)
        message(FATAL_ERROR "velquor: the .deb is made for Debian 12 (bookworm) or 13 (trixie), "
                            "not \"${CPACK_VELQUOR_DEB_RELEASE}\" (from /etc/os-release): "
                            "configure with -DVELQUOR_DEB_RELEASE=bookworm or trixie")
    endif()
endif()
