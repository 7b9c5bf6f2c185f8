#pragma once

#include <string>
#include <vector>

#include "platform/local_addresses.h"

namespace velquor {

// The adapters as GetAdaptersAddresses lists them, less the software loopback adapter and
// adapters that only receive; of each, the unicast IPv4 addresses whose duplicate-address
// detection has reached the preferred state, in the adapter's order.
class Win32LocalAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> IPv4Addresses() override;
};

}  // namespace velquor
