#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string>

namespace velquor {

// The user id of the process at the other end of a connected local socket, as the kernel
// recorded it when the connection (or the listening socket) was made.
std::optional<uid_t> PeerUid(int fd);

// False when the path does not fit a socket address.
bool MakeSocketAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

}  // namespace velquor
