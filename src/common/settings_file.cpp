/*
 * Keeps settings as text lines, reading the whole file for each Get and rewriting it for each Set.
 * Read still collects the good lines of a damaged file, so Set carries those over, while comments
 * and bad lines are gone after the write. A caller that wants to keep a damaged file must
 * therefore call KeepAsBad before the next Set. Set reads, changes and writes without a lock, so
 * calls must not overlap.
 */
#include "common/settings_file.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace velquor {

namespace {

// Names this program writes; a line with any other name was not written by it.
bool IsSettingName(std::string_view name) {
    // Makes a line such as "=value" count as damage.
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    return true;
}

// Tabs aside, control bytes never come from this program: they mean a damaged file.
bool HasControlByte(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes;
        // the cast keeps UTF-8 text acceptable.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

SettingsFile::Contents SettingsFile::Read() const {
    Contents read;
    std::error_code error;
    const auto status = std::filesystem::status(path_, error);
    // A failed lookup, for instance in a folder without access, also ends up here. Only a plain
    // "no such file" may stay Missing, since that stands for a first start.
    if (!std::filesystem::exists(status)) {
        if (error && error != std::errc::no_such_file_or_directory) {
            read.status = Contents::Status::Damaged;
            read.problem = "it cannot be looked at: " + error.message();
        }
        return read;
    }
    // Damaged is assumed from here on, so every early return reports it; only a clean pass through
    // all lines turns it into Fine.
    read.status = Contents::Status::Damaged;
    if (!std::filesystem::is_regular_file(status)) {
        read.problem = "it is not a file";
        return read;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in.is_open()) {
        read.problem = "it cannot be read";
        return read;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        read.problem = "it cannot be read";
        return read;
    }
    // Blanks and line breaks alone count as empty, but a file with just "#" lines is Fine and has
    // no values.
    bool damaged = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (damaged) {
        read.problem = "it is empty";
    }
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The last line may lack its newline; start then lands past the end and the loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first "=" splits the line, so a value may contain more of them: "a=b=c" stores "b=c"
        // under "a".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !IsSettingName(line.substr(0, eq)) ||
            HasControlByte(line)) {
            // Keeps the first reason found, so a file of blanks is still reported as empty.
            if (!damaged) {
                read.problem = "a line in it is not \"name=value\"";
            }
            damaged = true;
            continue;
        }
        // When a name appears twice, the later line wins.
        read.values[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    if (!damaged) {
        read.status = Contents::Status::Fine;
    }
    return read;
}

std::optional<std::string> SettingsFile::Get(const std::string& name) const {
    auto values = Read().values;
    const auto it = values.find(name);
    if (it == values.end()) {
        return std::nullopt;
    }
    return std::move(it->second);
}

bool SettingsFile::Set(const std::string& name, const std::string& value, std::string& whyNot) {
    // These are the same tests Read applies to a line, so whatever passes here can be read back.
    if (!IsSettingName(name) || HasControlByte(value)) {
        whyNot = "a setting's name or value has a character the settings file cannot hold";
        return false;
    }
    auto values = Read().values;
    if (value.empty()) {
        values.erase(name);
    } else {
        values[name] = value;
    }
    return WriteAll(values, whyNot);
}

bool SettingsFile::WriteAll(const Values& values, std::string& whyNot) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = path_.parent_path();
    // A path without a folder part skips this, which leaves the current folder's mode alone.
    if (!folder.empty()) {
        fs::create_directories(folder, error);
        if (!error) {
            // Also when the folder existed: it may have been made by hand with the umask's mode.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        }
        if (error) {
            whyNot = "cannot make the settings folder " + folder.string() + ": " + error.message();
            return false;
        }
    }
    std::string text;
    // The map is sorted, so equal settings give the same text. Names and values are not checked
    // here; a caller that bypasses Set must pass ones Read accepts.
    for (const auto& [key, value] : values) {
        text.append(key).append("=").append(value).append("\n");
    }
    if (replace_ == nullptr) {
        whyNot = "no way to write the settings file " + path_.string();
        return false;
    }
    return replace_(path_, text, whyNot);
}

std::filesystem::path SettingsFile::BadCopyPath() const {
    // "+=" extends the file name itself, "settings" to "settings.bad", where "/=" would add a path
    // level.
    std::filesystem::path bad = path_;
    bad += ".bad";
    return bad;
}

bool SettingsFile::KeepAsBad(std::string& whyNot) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path bad = BadCopyPath();
    // An older copy that is a folder would make the rename fail.
    if (fs::is_directory(fs::symlink_status(bad, error))) {
        fs::remove_all(bad, error);
    }
    // A successful rename clears the error, so trouble from the steps before counts only if the
    // rename fails too.
    fs::rename(path_, bad, error);
    if (error) {
        whyNot = "cannot move the settings file aside to " + bad.string() + ": " + error.message();
        return false;
    }
    return true;
}

}  // namespace velquor
