#pragma once

#include <string>
#include <vector>

#include "platform/local_addresses.h"

namespace velquor {

// The addresses as the kernel lists them (getifaddrs): interfaces by index, each interface's
// addresses in the order they were added. Only interfaces that are up and have a link count:
// an address on an interface without one cannot be reached from the phone.
class LinuxLocalAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> IPv4Addresses() override;
};

}  // namespace velquor
