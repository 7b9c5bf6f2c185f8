/*
 * Pins down helpers that work on text and numbers alone: which IPv4 texts count as private, which
 * list entries pass that filter, how a page's URL is put together and how a port option becomes 16
 * bits.
 */
#include "common/address.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(IsPrivateIpAddress, PrefixTable) {
    for (const char* yes :
         {"10.0.0.5", "172.16.0.1", "172.31.255.254", "192.168.0.1", "172.17.0.1", "10."}) {
        EXPECT_TRUE(IsPrivateIpAddress(yes)) << yes;
    }
    for (const char* no : {"100.64.0.1", "172.15.0.1", "172.32.0.1", "169.254.10.20", "127.0.0.1",
                           "8.8.8.8", "172.160.0.1", "192.168", "", "110.0.0.1", "1.10.0.0"}) {
        EXPECT_FALSE(IsPrivateIpAddress(no)) << no;
    }
}

TEST(PrivateAddresses, KeepsSystemOrderAndDuplicates) {
    EXPECT_EQ(PrivateAddresses({"8.8.8.8", "172.17.0.1", "192.168.1.5", "172.17.0.1"}),
              (std::vector<std::string>{"172.17.0.1", "192.168.1.5", "172.17.0.1"}));
    EXPECT_TRUE(PrivateAddresses({"169.254.1.1", "100.64.0.1"}).empty());
}

TEST(BuildUrl, NamesEveryPortButEighty) {
    EXPECT_EQ(BuildUrl("192.168.1.5", 80), "http://192.168.1.5/");
    EXPECT_EQ(BuildUrl("192.168.1.5", 8080), "http://192.168.1.5:8080/");
    EXPECT_EQ(BuildUrl("", 80), "http:///");
    EXPECT_EQ(BuildUrl("", 443), "http://:443/");
    EXPECT_EQ(BuildUrl("10.0.0.5", 0), "http://10.0.0.5:0/");
}

TEST(PortFromOption, KeepsLowSixteenBits) {
    EXPECT_EQ(PortFromOption(80), 80);
    // 65616 is 65536 + 80, so the low 16 bits leave 80.
    EXPECT_EQ(PortFromOption(65616), 80);
    EXPECT_EQ(PortFromOption(-1), 65535);
    EXPECT_EQ(PortFromOption(0), 0);
}

}  // namespace
}  // namespace velquor
