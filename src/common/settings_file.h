#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velquor {

// The one file of settings kept between runs, as "name=value" lines. Only its owner may read it
// (folder 0700, file 0600): it holds tokens that grant access to this desktop. Not thread-safe.
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    // The value stored under `name`; nothing when the file or the name is missing.
    std::optional<std::string> Get(const std::string& name) const;
    // Stores `value` (no line breaks) under `name`, or removes the name when `value` is empty,
    // keeping every other setting. The file is replaced as a whole, so a reader never sees half
    // of it. False with a one-line reason when the folder or the file cannot be written.
    bool Set(const std::string& name, const std::string& value, std::string& whyNot);

    const std::filesystem::path& Path() const { return path_; }

private:
    std::map<std::string, std::string> ReadAll() const;

    std::filesystem::path path_;
};

}  // namespace velquor
