/*
 * Gives a test its own randomly named folder for the lifetime of one object, which cannot be
 * copied, so the folder is removed once.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace velquor::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() /
                    ("velquor-settings-" + std::to_string(random()) + std::to_string(random()));
            // False means that the folder already exists, so another name is drawn; other failures
            // throw.
            if (std::filesystem::create_directory(path_)) {
                return;
            }
        }
    }
    ~TemporaryFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace velquor::testing
