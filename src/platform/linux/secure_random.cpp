#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace velquor {

bool SystemRandomBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Blocks only until the kernel's pool was first seeded, early in a boot.
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace velquor
