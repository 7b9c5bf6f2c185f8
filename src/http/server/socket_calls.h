#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velquor {

// The few socket calls of the request path, made directly on the system's socket: the reactor
// is asked only when a call would block, which saves registering every connection with it.
// Wide enough for a POSIX descriptor and a Windows SOCKET alike.
using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// A peer's address in IPv6 form, an IPv4 address mapped (::ffff:a.b.c.d).
using PeerAddress = std::array<std::uint8_t, 16>;

enum class IoStatus { Done, WouldBlock, Failed };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;  // with Done; 0 from a receive means the peer closed its side
};

// A connection from a non-blocking listening socket, made non-blocking too; kNoSocket with
// WouldBlock when none is waiting, or with Failed (typically out of descriptors or memory).
struct Accepted {
    NativeSocket socket = kNoSocket;
    IoStatus status = IoStatus::Failed;
    PeerAddress peer{};
};
Accepted AcceptNonBlocking(NativeSocket listener);

IoResult ReceiveSome(NativeSocket socket, std::span<char> into);
// `holdForFin`: what follows is only the shutdown, which may then carry this data with it.
IoResult SendSome(NativeSocket socket, std::span<const std::string_view> pieces, bool holdForFin);
void ShutdownSend(NativeSocket socket);
void CloseSocket(NativeSocket socket);

// Whether SO_REUSEADDR only lets a listener bind over old TIME_WAIT connections (POSIX) rather
// than over another program's listener (Windows).
bool ReuseAddressIsSafe();
// Whether several threads may each wait on their own copy of a listening socket.
bool ListenersCanBeShared();
// Asks the system to hand over a new connection only once its first bytes have arrived (where it
// can): a client that sends at once then costs one wake-up instead of two, and one that never
// sends stays in the kernel instead of holding a slot. Best effort.
void AcceptOnFirstBytes(NativeSocket listener);
// A second descriptor for a listening socket; kNoSocket when that fails.
NativeSocket DuplicateListener(NativeSocket listener);

}  // namespace velquor
