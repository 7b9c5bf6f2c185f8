# qrcodegen for the Windows build, compiled from the original sources of Debian's
# qr-code-generator package (the source of libqrcodegencpp-dev), pinned in qrcodegen.pin.
# scripts/fetch-qrcodegen.sh downloads and unpacks them into the build folder before CMake
# runs; configuring never downloads and never needs root.
set(VELQUOR_QRCODEGEN_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/qr-code-generator" CACHE PATH
    "Unpacked sources of Debian's qr-code-generator")

set(velquor_qrcodegen_pin "${CMAKE_CURRENT_LIST_DIR}/qrcodegen.pin")
file(STRINGS "${velquor_qrcodegen_pin}" velquor_qrcodegen_sha256 REGEX "^QRCODEGEN_ORIG_SHA256=")
string(REPLACE "QRCODEGEN_ORIG_SHA256=" "" velquor_qrcodegen_sha256 "${velquor_qrcodegen_sha256}")
set(velquor_qrcodegen_stamp "${VELQUOR_QRCODEGEN_SOURCE_DIR}/.orig-sha256")
set(velquor_qrcodegen_unpacked "")
if(EXISTS "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp/qrcodegen.cpp" AND EXISTS "${velquor_qrcodegen_stamp}")
    file(STRINGS "${velquor_qrcodegen_stamp}" velquor_qrcodegen_unpacked LIMIT_COUNT 1)
endif()
if(NOT velquor_qrcodegen_unpacked STREQUAL velquor_qrcodegen_sha256)
    message(FATAL_ERROR
        "qrcodegen's sources (SHA-256 ${velquor_qrcodegen_sha256}, pinned in "
        "${velquor_qrcodegen_pin}) are not unpacked in ${VELQUOR_QRCODEGEN_SOURCE_DIR}. Run\n"
        "  ${PROJECT_SOURCE_DIR}/scripts/fetch-qrcodegen.sh ${VELQUOR_QRCODEGEN_SOURCE_DIR}\n"
        "(scripts/build-windows.sh and scripts/test-windows.sh run it for their presets).")
endif()
# A new pin or a fresh unpack configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${velquor_qrcodegen_pin}" "${velquor_qrcodegen_stamp}")

add_library(velquor_qrcodegen STATIC "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp/qrcodegen.cpp")
# Third-party code: its headers come in as system headers and our warnings stay off it.
target_include_directories(velquor_qrcodegen SYSTEM PUBLIC "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp")
