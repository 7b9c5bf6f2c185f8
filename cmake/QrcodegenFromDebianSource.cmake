# qrcodegen for the Windows build, compiled from the original sources of Debian's
# qr-code-generator package (the source of libqrcodegencpp-dev). They are fetched with
# `apt-get source` and unpacked into the build folder at configure time, never kept in the
# repository.
set(VELQUOR_QRCODEGEN_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/qr-code-generator" CACHE PATH
    "Unpacked sources of Debian's qr-code-generator")
if(NOT EXISTS "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp/qrcodegen.cpp")
    message(STATUS "Fetching qrcodegen's sources with apt-get source")
    execute_process(
        COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-qrcodegen.sh" "${VELQUOR_QRCODEGEN_SOURCE_DIR}"
        RESULT_VARIABLE velquor_qrcodegen_result)
    if(NOT velquor_qrcodegen_result EQUAL 0)
        message(FATAL_ERROR "qrcodegen's sources could not be fetched: run "
                            "scripts/fetch-qrcodegen.sh ${VELQUOR_QRCODEGEN_SOURCE_DIR} as root")
    endif()
endif()

add_library(velquor_qrcodegen STATIC "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp/qrcodegen.cpp")
# Third-party code: its headers come in as system headers and our warnings stay off it.
target_include_directories(velquor_qrcodegen SYSTEM PUBLIC "${VELQUOR_QRCODEGEN_SOURCE_DIR}/cpp")
