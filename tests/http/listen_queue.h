#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velquor::testing {

// How many connections the system holds for this machine's IPv4 loopback listener on `port`
// that its program has not accepted yet; nothing where the system does not tell.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t port);

// Waits until the program listening on `port` has accepted `count` connections from the IPv4
// address `peer`; false when the bound passed first. Where the system hands connections over at
// once (Windows), true.
bool WaitUntilAccepted(std::uint16_t port, const char* peer, std::size_t count,
                       std::chrono::milliseconds bound);

}  // namespace velquor::testing
