#pragma once

#include "platform/local_name.h"

namespace velquor {

// The name that avahi-daemon publishes for this computer, asked over the system bus. The daemon
// announces it itself, for as long as it runs, so there is nothing to withdraw; what matters is
// the name it chose, which after a clash on the link is not the host name ("pc-2.local").
class AvahiLocalName final : public ILocalName {
public:
    std::string Announce(std::uint16_t port, const std::string& ipv4Address,
                         std::string& whyNot) override;
};

}  // namespace velquor
