#pragma once

#include <string_view>

namespace velquor {

// Ends the process with exit code 1 after writing `line` (and a newline) to stderr, without
// running destructors or exit handlers. For a loss that leaves nothing to save, like the X
// server going away: every thread that talks to it finds out at about the same time, and an
// ordinary exit would run destructors against the dead connection while the others still use
// it. The first caller ends the process; any other waits for that instead of racing it, so the
// line is written once.
[[noreturn]] void FatalExitOnce(std::string_view line);

}  // namespace velquor
