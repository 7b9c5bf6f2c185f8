/*
 * Finds the running executable's path and derives its folder from it.
 */
#include "platform/win32/module_path.h"

#include <windows.h>

#include "platform/process.h"

namespace velquor {

std::wstring ModulePath() {
    // Paths may exceed MAX_PATH; grow until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the path was cut off, so the buffer doubles:
        // 260, 520, and so on up to 8320 characters.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    return {};
}

// Falls back to the current directory when the path is unknown.
std::filesystem::path ExecutableFolder() {
    const std::wstring path = ModulePath();
    if (path.empty()) {
        return std::filesystem::current_path();
    }
    return std::filesystem::path(path).parent_path();
}

}  // namespace velquor
