#include "ui/logic/connection_address.h"

#include "common/address.h"

namespace velquor {

std::string GetIpAddress(ILocalAddresses& addresses) {
    const std::vector<std::string> usable = PrivateAddresses(addresses.IPv4Addresses());
    return usable.empty() ? std::string() : usable.front();
}

std::string GetUrl(ILocalAddresses& addresses, std::uint16_t port) {
    return BuildUrl(GetIpAddress(addresses), port);
}

}  // namespace velquor
