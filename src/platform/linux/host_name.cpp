/*
 * Reads the system's host name, or gives an empty string when that fails.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <array>

namespace velquor {

std::string LocalHostName() {
    std::array<char, 256> name{};
    // The zeroed last byte is held back, so even a truncated name ends there.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return std::string(name.data());
}

}  // namespace velquor
