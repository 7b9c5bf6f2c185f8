/*
 * Winsock side of the socket calls. Accepting, receiving and sending each try the operation once
 * on a non-blocking socket and report Done, WouldBlock or Failed, so that the caller waits only
 * after WouldBlock. The capability functions answer no, which keeps Listen from setting the reuse
 * option and matches DuplicateListener always failing.
 */
#include <winsock2.h>

#include <array>
#include <climits>

#include "http/server/socket_calls.h"

namespace velquor {

namespace {

SOCKET Handle(NativeSocket socket) {
    return static_cast<SOCKET>(socket);
}

bool WouldBlock() {
    // Reads the thread's last Winsock error, so it must run before another Winsock call can
    // replace it.
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

}  // namespace

Accepted AcceptNonBlocking(NativeSocket listener) {
    for (;;) {
        const SOCKET socket = ::accept(Handle(listener), nullptr, nullptr);
        if (socket != INVALID_SOCKET) {
            // Without this, a later receive or send could block the I/O thread instead of
            // returning WouldBlock.
            u_long nonBlocking = 1;
            ::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking);
            return {static_cast<NativeSocket>(socket), IoStatus::Done};
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            return {kNoSocket, IoStatus::WouldBlock};
        }
        // The waiting connection was reset or the call interrupted; the listener itself still
        // works, so try again.
        if (error == WSAECONNRESET || error == WSAEINTR) {
            continue;
        }
        return {kNoSocket, IoStatus::Failed};
    }
}

IoResult ReceiveSome(NativeSocket socket, std::span<char> into) {
    // recv takes an int length; a larger span is just filled in part.
    const int size = into.size() > INT_MAX ? INT_MAX : static_cast<int>(into.size());
    const int n = ::recv(Handle(socket), into.data(), size, 0);
    if (n >= 0) {
        return {IoStatus::Done, static_cast<std::size_t>(n)};
    }
    return {WouldBlock() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult SendSome(NativeSocket socket, std::span<const std::string_view> pieces, bool) {
    std::array<WSABUF, 4> buffers{};
    DWORD count = 0;
    for (const std::string_view piece : pieces) {
        // Empty pieces use up no buffer. After four filled ones the rest is left out, so what is
        // sent is always a leading part of the data, and `sent` may fall short of the total.
        if (!piece.empty() && count < buffers.size()) {
            buffers[count].buf = const_cast<char*>(piece.data());
            buffers[count].len = static_cast<ULONG>(piece.size());
            ++count;
        }
    }
    DWORD sent = 0;
    // With no OVERLAPPED structure the call finishes before it returns, so `sent` is valid at once
    // and the buffers can live on the stack.
    if (::WSASend(Handle(socket), buffers.data(), count, &sent, 0, nullptr, nullptr) == 0) {
        return {IoStatus::Done, sent};
    }
    return {WouldBlock() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

void ShutdownSend(NativeSocket socket) {
    ::shutdown(Handle(socket), SD_SEND);
}

void CloseSocket(NativeSocket socket) {
    ::closesocket(Handle(socket));
}

// SO_REUSEADDR would let the listener bind over another program's listener on the same port.
bool ReuseAddressIsSafe() {
    return false;
}

// A socket belongs to one completion port, so one thread serves all connections.
bool ListenersCanBeShared() {
    return false;
}

void AcceptOnFirstBytes(NativeSocket) {
    // Winsock has no such option for sockets served through select-style readiness.
}

NativeSocket DuplicateListener(NativeSocket) {
    return kNoSocket;
}

}  // namespace velquor
