#pragma once

#include <cstdint>
#include <string>

#include "platform/local_addresses.h"

namespace velquor {

// The first private IPv4 address that the system lists, or "" when it lists none. Asks the
// system anew at every call; its failure to list reaches the caller.
std::string GetIpAddress(ILocalAddresses& addresses);

// The URL the phone must open: "http://" + address + "/" on port 80, else with ":" + port.
std::string GetUrl(ILocalAddresses& addresses, std::uint16_t port);

}  // namespace velquor
