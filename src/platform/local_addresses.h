#pragma once

#include <string>
#include <vector>

namespace velquor {

class ILocalAddresses {
public:
    virtual ~ILocalAddresses() = default;
    // IPv4 unicast addresses of the interfaces that are up, loopback excluded, in the
    // system's order, dotted decimal. Throws std::runtime_error when the system cannot list them.
    virtual std::vector<std::string> IPv4Addresses() = 0;
};

}  // namespace velquor
