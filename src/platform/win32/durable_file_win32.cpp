#include "platform/durable_file.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <limits>

#include "platform/win32/wide_text.h"

namespace velquor {

namespace {

std::string Reason(const std::string& what, DWORD error) {
    return what + ": error " + std::to_string(error);
}

}  // namespace

bool ReplaceFileDurably(const std::filesystem::path& path, std::string_view contents,
                        std::string& whyNot) {
    std::filesystem::path temporary = path;
    temporary += L".new";
    // CREATE_NEW fails on anything at the name, a link included, instead of writing through it;
    // a leftover of a run that died mid-write is removed and the name made afresh once more.
    const auto create = [&temporary] {
        return CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
        DeleteFileW(temporary.c_str())) {
        file = create();
    }
    if (file == INVALID_HANDLE_VALUE) {
        whyNot = Reason("cannot create " + Utf8FromWide(temporary.native()), GetLastError());
        return false;
    }
    bool ok = contents.size() <= std::numeric_limits<DWORD>::max();
    DWORD error = ERROR_FILE_TOO_LARGE;
    if (ok) {
        DWORD written = 0;
        ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                       nullptr) &&
             written == contents.size() && FlushFileBuffers(file);
        error = GetLastError();
    }
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        whyNot = Reason("cannot write " + Utf8FromWide(temporary.native()), error);
        return false;
    }
    // WRITE_THROUGH: the call returns once the rename is on the disk.
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        whyNot = Reason("cannot replace " + Utf8FromWide(path.native()), error);
        return false;
    }
    return true;
}

}  // namespace velquor
