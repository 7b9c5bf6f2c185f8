#include <system_error>

#include "platform/process.h"

namespace velquor {

std::filesystem::path ExecutableFolder() {
    // /proc/self/exe names the real file even when the program was started through a link.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}

}  // namespace velquor
