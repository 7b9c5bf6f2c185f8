#include "platform/linux/settings_location.h"

#include <cstdlib>

#include "platform/settings_location.h"

namespace velquor {

std::filesystem::path SettingsFolderFor(const char* xdgConfigHome, const char* home) {
    // A relative value is ignored, as desktops treat it: it would follow the working folder.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return std::filesystem::path(xdgConfigHome) / "velquor";
    }
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / "velquor";
    }
    return {};
}

std::filesystem::path UserSettingsFile() {
    const auto folder = SettingsFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return folder.empty() ? folder : folder / "velquor.conf";
}

}  // namespace velquor
