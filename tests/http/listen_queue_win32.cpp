#include "listen_queue.h"

namespace velquor::testing {

// Windows shows no accept queue; callers have only what their own exchanges tell them.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t) {
    return std::nullopt;
}

}  // namespace velquor::testing
