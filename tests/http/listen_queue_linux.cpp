#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "listen_queue.h"

namespace velquor::testing {

namespace {

// One row of the kernel's table of IPv4 TCP sockets, addresses as it writes them
// ("0100007F:1F90").
struct TcpRow {
    std::string local;
    std::string remote;
    std::string state;
    std::string queues;

    std::uint16_t LocalPort() const {
        const auto colon = local.find(':');
        return colon == std::string::npos
                   ? 0
                   : static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
};

template <class Visit>
void ForEachTcpRow(Visit visit) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        TcpRow row;
        fields >> slot >> row.local >> row.remote >> row.state >> row.queues;
        visit(row);
    }
}

}  // namespace

// For a listening socket the kernel's table shows the length of its accept queue where other
// sockets show unread bytes.
std::optional<std::size_t> ConnectionsAwaitingAccept(std::uint16_t port) {
    std::optional<std::size_t> waiting;
    ForEachTcpRow([&](const TcpRow& row) {
        const auto split = row.queues.find(':');
        if (!waiting && row.state == "0A" && split != std::string::npos &&
            row.LocalPort() == port) {
            waiting = std::stoul(row.queues.substr(split + 1), nullptr, 16);
        }
    });
    return waiting;
}

bool WaitUntilAccepted(std::uint16_t port, const char* peer, std::size_t count,
                       std::chrono::milliseconds bound) {
    in_addr address{};
    if (inet_pton(AF_INET, peer, &address) != 1) {
        return false;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", address.s_addr);
    const std::string remote = std::string(hex) + ":";
    const auto until = std::chrono::steady_clock::now() + bound;
    // A connection held back by the kernel is not yet established on its side; once every one
    // is and none waits in the accept queue, the program has them all.
    while (std::chrono::steady_clock::now() < until) {
        std::size_t established = 0;
        ForEachTcpRow([&](const TcpRow& row) {
            if (row.state == "01" && row.LocalPort() == port && row.remote.starts_with(remote)) {
                ++established;
            }
        });
        if (established >= count && ConnectionsAwaitingAccept(port) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace velquor::testing
