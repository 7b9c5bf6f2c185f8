#pragma once

#include <filesystem>

namespace velquor {

// Where this user's settings file lives (the folder may not exist yet); empty when the system
// names no place for it.
std::filesystem::path UserSettingsFile();

}  // namespace velquor
