#pragma once

#include <cstdint>
#include <span>

namespace velquor {

// Fills `out` from the system's source of cryptographically secure random bytes; false when
// that source fails, and then `out` must not be used.
bool SystemRandomBytes(std::span<std::uint8_t> out);

}  // namespace velquor
