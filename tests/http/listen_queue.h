#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velquor::testing {

// How many connections the system holds for this machine's IPv4 loopback listener on `port`
// that its program has not accepted yet; nothing where the system does not tell.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t port);

}  // namespace velquor::testing
