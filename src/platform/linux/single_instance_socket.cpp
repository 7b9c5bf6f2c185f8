/*
 * Two small helpers for local sockets: one asks the kernel for the peer's user id, the other packs
 * a path into an address with its exact length.
 */
#include "platform/linux/single_instance_socket.h"

#include <cstring>

namespace velquor {

std::optional<uid_t> PeerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool MakeSocketAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // A path of exactly the field's size is refused too, as the terminating zero needs a byte.
    // `length` is not set on failure.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

}  // namespace velquor
