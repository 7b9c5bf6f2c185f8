/*
 * Checks which client addresses share a PeerKeyOf key: IPv4 addresses count whole, also when
 * written as IPv4-mapped IPv6, and other IPv6 addresses by their first 64 bits.
 */
#include "http/server/peer_counts.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <string>

namespace velquor {
namespace {

namespace asio = boost::asio;

TEST(PeerKey, Ipv4AddressWholeIpv6ByItsSlash64) {
    const auto bytes = [](const char* text) {
        const auto address = asio::ip::make_address(text);
        return address.is_v4()
                   ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                   : address.to_v6().to_bytes();
    };
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // In the last row both addresses begin with 64 zero bits and end in the same 32, so only the
    // mapped prefix tells them apart.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"192.168.1.5", "::ffff:192.168.1.5", true},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.2", false},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"fe80::1", "fe80::2", true},
        {"::1", "::ffff:0.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(PeerKeyOf(bytes(c.a)) == PeerKeyOf(bytes(c.b)), c.same);
    }
}

}  // namespace
}  // namespace velquor
