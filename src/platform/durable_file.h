#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velquor {

// Replaces the file at `path` with `contents`, readable and writable by its owner alone from the
// first byte: the contents go to a new file of a fixed temporary name beside it, made afresh (a
// link or a file left at that name is removed, never followed), are flushed to the disk, and the
// new file is renamed over `path` (a link at `path` is replaced, its target untouched) and the
// rename made durable. False with a one-line reason when any step fails; the old file is then
// as it was. A FileReplacer (common/settings_file.h).
bool ReplaceFileDurably(const std::filesystem::path& path, std::string_view contents,
                        std::string& whyNot);

}  // namespace velquor
