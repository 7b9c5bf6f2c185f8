/*
 * Tells private IPv4 addresses from others and builds the URL for one, working on the text alone
 * without parsing or checking that it is a valid address.
 */
#include "common/address.h"

#include <string>

namespace velquor {

bool IsPrivateIpAddress(std::string_view address) {
    if (address.starts_with("10.") || address.starts_with("192.168.")) {
        return true;
    }
    for (int n = 16; n <= 31; ++n) {
        if (address.starts_with("172." + std::to_string(n) + ".")) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> PrivateAddresses(const std::vector<std::string>& ipv4Addresses) {
    std::vector<std::string> result;
    for (const std::string& address : ipv4Addresses) {
        if (IsPrivateIpAddress(address)) {
            result.push_back(address);
        }
    }
    return result;
}

std::string BuildUrl(std::string_view address, std::uint16_t port) {
    std::string url = "http://";
    url += address;
    if (port != 80) {
        url += ':';
        url += std::to_string(port);
    }
    url += "/";
    return url;
}

std::uint16_t PortFromOption(std::int32_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

}  // namespace velquor
