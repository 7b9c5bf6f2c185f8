#pragma once

#include <cstddef>

namespace velquor::testing {

// Lets this process hold at least `count` open descriptors where the system limits it per
// process; false when it cannot.
bool RaiseOpenFileLimit(std::size_t count);

}  // namespace velquor::testing
