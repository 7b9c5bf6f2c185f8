#include "open_files.h"

namespace velquor::testing {

// Sockets are not counted against a per-process descriptor limit on Windows.
bool RaiseOpenFileLimit(std::size_t) {
    return true;
}

}  // namespace velquor::testing
