#pragma once

#include <filesystem>
#include <string>

namespace velquor {

// The XDG rule: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; the program's
// folder "velquor" in it. Empty when neither names a usable place.
std::filesystem::path SettingsFolderFor(const char* xdgConfigHome, const char* home);

}  // namespace velquor
