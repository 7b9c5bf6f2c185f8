#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_addresses.h"

namespace velquor {

// The first private IPv4 address that the system lists, or "" when it lists none. Asks the
// system anew at every call; its failure to list reaches the caller.
std::string GetIpAddress(ILocalAddresses& addresses);

// The URL the phone must open: "http://" + address + "/" on port 80, else with ":" + port; with a
// pairing key, "#k=" + key after it.
std::string GetUrl(ILocalAddresses& addresses, std::uint16_t port,
                   std::string_view pairingKey = {});

// The URL under the computer's multicast DNS name ("mypc.local"), built like GetUrl's; "" without
// a name.
std::string LocalNameUrl(std::string_view localName, std::uint16_t port,
                         std::string_view pairingKey = {});

// The terminal's line that offers the URL under the name beside the IP one; "" without one.
std::string LocalNameHint(std::string_view localNameUrl);

// The URL with the pairing key in its fragment, which the browser keeps to itself: the page
// reads it, the server never sees it in the page's request. Unchanged without a key.
std::string WithPairingKey(std::string url, std::string_view pairingKey);

}  // namespace velquor
