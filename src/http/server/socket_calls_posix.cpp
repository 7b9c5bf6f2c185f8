#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "http/server/socket_calls.h"

namespace velquor {

namespace {

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

int Fd(NativeSocket socket) {
    return static_cast<int>(socket);
}

PeerAddress PeerOf(const sockaddr_storage& address) {
    PeerAddress peer{};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(peer.data(), &v6.sin6_addr, peer.size());
    } else if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        peer[10] = 0xFF;
        peer[11] = 0xFF;
        std::memcpy(peer.data() + 12, &v4.sin_addr, 4);
    }
    return peer;
}

}  // namespace

Accepted AcceptNonBlocking(NativeSocket listener) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            return {socket, IoStatus::Done, PeerOf(address)};
        }
        const int error = errno;
        if (WouldBlock(error)) {
            return {kNoSocket, IoStatus::WouldBlock};
        }
        // A connection reset before it was taken, or a signal: simply the next one.
        if (error == ECONNABORTED || error == EINTR || error == EPROTO) {
            continue;
        }
        return {kNoSocket, IoStatus::Failed};
    }
}

IoResult ReceiveSome(NativeSocket socket, std::span<char> into) {
    for (;;) {
        const ssize_t n = ::recv(Fd(socket), into.data(), into.size(), 0);
        if (n >= 0) {
            return {IoStatus::Done, static_cast<std::size_t>(n)};
        }
        if (errno == EINTR) {
            continue;
        }
        return {WouldBlock(errno) ? IoStatus::WouldBlock : IoStatus::Failed, 0};
    }
}

IoResult SendSome(NativeSocket socket, std::span<const std::string_view> pieces, bool holdForFin) {
    std::array<iovec, 4> vectors{};
    std::size_t count = 0;
    for (const std::string_view piece : pieces) {
        if (!piece.empty() && count < vectors.size()) {
            vectors[count].iov_base = const_cast<char*>(piece.data());
            vectors[count].iov_len = piece.size();
            ++count;
        }
    }
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    // MSG_MORE holds the tail back until the shutdown, which sends it together with the FIN:
    // the client wakes once instead of twice, which under load saves a tenth of the CPU.
    const int flags = MSG_NOSIGNAL | (holdForFin ? MSG_MORE : 0);
    for (;;) {
        const ssize_t n = ::sendmsg(Fd(socket), &message, flags);
        if (n >= 0) {
            return {IoStatus::Done, static_cast<std::size_t>(n)};
        }
        if (errno == EINTR) {
            continue;
        }
        return {WouldBlock(errno) ? IoStatus::WouldBlock : IoStatus::Failed, 0};
    }
}

void ShutdownSend(NativeSocket socket) {
    ::shutdown(Fd(socket), SHUT_WR);
}

void CloseSocket(NativeSocket socket) {
    ::close(Fd(socket));
}

bool ReuseAddressIsSafe() {
    return true;
}

bool ListenersCanBeShared() {
    return true;
}

void AcceptOnFirstBytes(NativeSocket listener) {
    // Seconds the kernel holds a silent connection before handing it over anyway, so that the
    // idle limit, and a new connection wanting its slot, still see it.
    const int seconds = 1;
    (void)::setsockopt(Fd(listener), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

NativeSocket DuplicateListener(NativeSocket listener) {
    const int copy = ::fcntl(Fd(listener), F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? kNoSocket : copy;
}

}  // namespace velquor
