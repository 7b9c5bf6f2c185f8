#include "ui/logic/connection_address.h"

#include "common/address.h"

namespace velquor {

std::string GetIpAddress(ILocalAddresses& addresses) {
    const std::vector<std::string> usable = PrivateAddresses(addresses.IPv4Addresses());
    return usable.empty() ? std::string() : usable.front();
}

std::string GetUrl(ILocalAddresses& addresses, std::uint16_t port, std::string_view pairingKey) {
    return WithPairingKey(BuildUrl(GetIpAddress(addresses), port), pairingKey);
}

std::string WithPairingKey(std::string url, std::string_view pairingKey) {
    if (!pairingKey.empty()) {
        url += "#k=";
        url += pairingKey;
    }
    return url;
}

}  // namespace velquor
