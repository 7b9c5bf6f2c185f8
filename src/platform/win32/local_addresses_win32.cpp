/*
 * Collects this computer's IPv4 addresses as dotted text. The system fills one byte buffer with a
 * linked list of adapters, each with its own list of addresses; the code walks both and keeps the
 * entries that pass its filters. The lists point into the buffer, which must therefore outlive the
 * walk.
 */
#include "platform/win32/local_addresses_win32.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <stdexcept>

namespace velquor {
namespace {

// The caller must have checked for AF_INET. The address is in network order, so its bytes in
// memory already run from the first number to the last.
std::string DottedDecimal(const SOCKADDR* address) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace

std::vector<std::string> Win32LocalAddresses::IPv4Addresses() {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list can grow between the size query and the call; a few rounds settle it.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The initial ERROR_BUFFER_OVERFLOW lets the first round run; a call that finds the buffer too
    // small writes the needed size to `size` for the next resize.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result =
            GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<std::string> addresses;
    if (result == ERROR_NO_DATA) {
        return addresses;
    }
    // Also reached when the fourth round still overflowed.
    if (result != NO_ERROR) {
        throw std::runtime_error("GetAdaptersAddresses failed with error " +
                                 std::to_string(result));
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ||
            (adapter->Flags & IP_ADAPTER_RECEIVE_ONLY)) {
            continue;
        }
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            // AF_UNSPEC lists IPv6 addresses as well, and they are dropped here.
            if (address == nullptr || address->sa_family != AF_INET ||
                unicast->DadState != IpDadStatePreferred) {
                continue;
            }
            addresses.push_back(DottedDecimal(address));
        }
    }
    return addresses;
}

}  // namespace velquor
