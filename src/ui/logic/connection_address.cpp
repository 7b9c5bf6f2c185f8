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

std::string LocalNameUrl(std::string_view localName, std::uint16_t port,
                         std::string_view pairingKey) {
    if (localName.empty()) {
        return {};
    }
    return WithPairingKey(BuildUrl(localName, port), pairingKey);
}

std::string LocalNameHint(std::string_view localNameUrl) {
    if (localNameUrl.empty()) {
        return {};
    }
    // The QR code keeps the IP address, which every phone reaches; the name is what a phone
    // should save, since it still leads here after the router hands out another address.
    std::string line = "Or open ";
    line += localNameUrl;
    line += " (this computer's name on the network: it stays the same when the address changes)";
    return line;
}

std::string WithPairingKey(std::string url, std::string_view pairingKey) {
    if (!pairingKey.empty()) {
        url += "#k=";
        url += pairingKey;
    }
    return url;
}

}  // namespace velquor
