#include "common/settings_file.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace velquor {

std::map<std::string, std::string> SettingsFile::ReadAll() const {
    std::map<std::string, std::string> values;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || line.front() == '#') {
            continue;
        }
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::optional<std::string> SettingsFile::Get(const std::string& name) const {
    auto values = ReadAll();
    const auto it = values.find(name);
    if (it == values.end()) {
        return std::nullopt;
    }
    return std::move(it->second);
}

bool SettingsFile::Set(const std::string& name, const std::string& value, std::string& whyNot) {
    namespace fs = std::filesystem;
    if (name.empty() || name.find_first_of("=\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        whyNot = "a setting's name or value has a character the settings file cannot hold";
        return false;
    }
    auto values = ReadAll();
    if (value.empty()) {
        values.erase(name);
    } else {
        values[name] = value;
    }

    std::error_code error;
    const fs::path folder = path_.parent_path();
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

    fs::path temporary = path_;
    temporary += ".new";
    {
        // Restricted before anything is written into it.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
        if (!out || error) {
            whyNot = "cannot write the settings file " + temporary.string();
            fs::remove(temporary, error);
            return false;
        }
        for (const auto& [key, text] : values) {
            out << key << '=' << text << '\n';
        }
        out.flush();
        if (!out) {
            whyNot = "cannot write the settings file " + temporary.string();
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path_, error);
    if (error) {
        whyNot = "cannot replace the settings file " + path_.string() + ": " + error.message();
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace velquor
