#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace velquor::testing
