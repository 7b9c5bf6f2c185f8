#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "listen_queue.h"

namespace velquor::testing {

// For a listening socket the kernel's table shows the length of its accept queue where other
// sockets show unread bytes.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        std::string queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = local.find(':');
        const auto split = queues.find(':');
        if (state != "0A" || colon == std::string::npos || split == std::string::npos ||
            std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
            continue;
        }
        return std::stoul(queues.substr(split + 1), nullptr, 16);
    }
    return std::nullopt;
}

namespace {

// Established connections to `port` from `peer` ("0200007F" for 127.0.0.2 as the table
// writes it), the kernel's end of each.
std::size_t EstablishedFrom(std::uint16_t port, const std::string& peer) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        if (state == "01" && colon != std::string::npos &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
            remote.starts_with(peer + ":")) {
            ++count;
        }
    }
    return count;
}

}  // namespace

bool WaitUntilAccepted(std::uint16_t port, const char* peer, std::size_t count,
                       std::chrono::milliseconds bound) {
    in_addr address{};
    if (inet_pton(AF_INET, peer, &address) != 1) {
        return false;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", address.s_addr);
    const auto until = std::chrono::steady_clock::now() + bound;
    // A connection held back by the kernel is not yet established on its side; once every one
    // is and none waits in the accept queue, the program has them all.
    while (std::chrono::steady_clock::now() < until) {
        if (EstablishedFrom(port, hex) >= count && ConnectionsAwaitingAccept(port) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace velquor::testing
