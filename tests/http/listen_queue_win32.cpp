#include "listen_queue.h"

namespace velquor::testing {

// Windows shows no accept queue; callers have only what their own exchanges tell them.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t) {
    return std::nullopt;
}

// Winsock has no deferred accept: a connection is the program's as soon as it is made.
bool WaitUntilAccepted(std::uint16_t, const char*, std::size_t, std::chrono::milliseconds) {
    return true;
}

}  // namespace velquor::testing
