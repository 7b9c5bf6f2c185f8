/*
 * Fills a buffer with the system's random bytes, chunk by chunk, stopping at the first failure.
 */
#include "platform/secure_random.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

namespace velquor {

bool SystemRandomBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // The length parameter is a 32-bit ULONG; 1 MiB pieces keep the cast from truncating.
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data() + done, chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        done += chunk;
    }
    return true;
}

}  // namespace velquor
