#include "platform/settings_location.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

#include <cstdlib>

namespace velquor {

std::filesystem::path UserSettingsFile() {
    // The roaming profile's application data, as the APPDATA variable names it when the shell
    // cannot be asked.
    std::filesystem::path folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known))) {
        folder = known;
    }
    CoTaskMemFree(known);
    if (folder.empty()) {
        const wchar_t* appData = _wgetenv(L"APPDATA");
        if (appData == nullptr || appData[0] == L'\0') {
            return {};
        }
        folder = appData;
    }
    return folder / L"Velquor" / L"velquor.conf";
}

}  // namespace velquor
