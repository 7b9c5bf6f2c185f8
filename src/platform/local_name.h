#pragma once

#include <cstdint>
#include <string>

namespace velquor {

// The name under which phones on the local link find this computer by multicast DNS
// ("<host>.local"), which stays when the router hands out another address.
class ILocalName {
public:
    virtual ~ILocalName() = default;
    // Makes the name known on the link where the system can, with the server's port and the
    // address the URL names for a system that announces those too. Returns the name without a
    // trailing dot, or "" with `whyNot` set to one line for the log. The name stays announced
    // while this object lives.
    virtual std::string Announce(std::uint16_t port, const std::string& ipv4Address,
                                 std::string& whyNot) = 0;
};

}  // namespace velquor
