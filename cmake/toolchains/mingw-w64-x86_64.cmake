# 64-bit Windows, cross-compiled with Debian's mingw-w64 and run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELQUOR_MINGW_PREFIX x86_64-w64-mingw32)
# The "-posix" flavour: the default one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${VELQUOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELQUOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELQUOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELQUOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime DLLs of the cross compiler are not on Wine's path, and a missing DLL fails
# silently with WINEDEBUG=-all: link everything into the executables. ld writes the link time
# into the PE header unless told not to, and that alone would make every build differ.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Wine runs the tests only; tests/CMakeLists.txt looks for it, so that the release build
# configures without it.

# Beast and Asio are header-only: Debian's Boost headers serve the cross compiler too. They are
# reached through a folder that holds nothing but a link to them, since /usr/include itself would
# put Linux's C headers before mingw-w64's.
set(VELQUOR_BOOST_HEADERS "/usr/include/boost" CACHE PATH "Boost's header folder")
if(EXISTS "${VELQUOR_BOOST_HEADERS}/version.hpp")
    set(velquor_boost_root "${CMAKE_BINARY_DIR}/_deps/boost-headers")
    if(NOT EXISTS "${velquor_boost_root}/boost/version.hpp")
        file(MAKE_DIRECTORY "${velquor_boost_root}")
        file(CREATE_LINK "${VELQUOR_BOOST_HEADERS}" "${velquor_boost_root}/boost" SYMBOLIC)
    endif()
    set(Boost_INCLUDE_DIR "${velquor_boost_root}" CACHE PATH "" FORCE)
    set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "" FORCE)
endif()
