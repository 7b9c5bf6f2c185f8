#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// Replaces the file at `path` with `contents` so that a reader, a crash or a power cut finds
// either the old file or the whole new one, never part of it and never a file that a link
// planted at a temporary name points to. False with a one-line reason when the file was not
// replaced. The platform provides it (platform/durable_file.h).
using FileReplacer = bool (*)(const std::filesystem::path& path, std::string_view contents,
                              std::string& whyNot);

// The one file of settings kept between runs, as "name=value" lines. Only its owner may read it
// (folder 0700, file 0600): it holds tokens that grant access to this desktop. Not thread-safe.
class SettingsFile {
public:
    using Values = std::map<std::string, std::string>;

    // What reading the file found.
    struct Contents {
        enum class Status {
            Missing,  // no file: a first start
            Fine,
            // Unreadable, empty, or a line that is not "name=value": `values` holds the lines
            // that were whole, `problem` says what was wrong in one line.
            Damaged,
        };
        Status status = Status::Missing;
        Values values;
        std::string problem;
    };

    SettingsFile(std::filesystem::path path, FileReplacer replace)
        : path_(std::move(path)), replace_(replace) {}

    Contents Read() const;
    // The value stored under `name`; nothing when the file or the name is missing.
    std::optional<std::string> Get(const std::string& name) const;
    // Stores `value` (no line breaks) under `name`, or removes the name when `value` is empty,
    // keeping every other setting that was readable. False with a one-line reason when the folder
    // or the file cannot be written; then nothing counts as saved.
    bool Set(const std::string& name, const std::string& value, std::string& whyNot);
    // Writes exactly `values`.
    bool WriteAll(const Values& values, std::string& whyNot);
    // Moves the file aside to BadCopyPath() for the user to look at, replacing an older copy.
    bool KeepAsBad(std::string& whyNot);

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path BadCopyPath() const;

private:
    std::filesystem::path path_;
    FileReplacer replace_;
};

}  // namespace velquor
