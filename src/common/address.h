#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// 10.x, 172.16-31.x and 192.168.x by textual prefix, as the address list gives them.
bool IsPrivateIpAddress(std::string_view address);

// Keeps the private addresses in the order given.
std::vector<std::string> PrivateAddresses(const std::vector<std::string>& ipv4Addresses);

// "http://" + address + "/" on port 80, else with ":" + port before the "/".
std::string BuildUrl(std::string_view address, std::uint16_t port);

// The port keeps the option's low 16 bits: 65616 is 80, -1 is 65535.
std::uint16_t PortFromOption(std::int32_t value);

}  // namespace velquor
