#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/factory.h"

namespace velquor {
namespace {

// run_in_netns.sh lays out the interfaces of a private network namespace and says in
// VELQUOR_EXPECTED_ADDRESSES (separated by spaces) what must be listed, in order. Outside such a
// namespace the machine's own addresses are unknown, so the test has nothing to check and fails.
TEST(LocalAddressesInANetworkNamespace, ListsTheUsableIPv4AddressesInTheSystemsOrder) {
    const char* expectedText = std::getenv("VELQUOR_EXPECTED_ADDRESSES");
    ASSERT_NE(expectedText, nullptr) << "run this test through tests/platform/run_in_netns.sh";
    std::vector<std::string> expected;
    std::istringstream words(expectedText);
    for (std::string word; words >> word;) {
        expected.push_back(word);
    }

    const std::unique_ptr<ILocalAddresses> addresses = CreatePlatformLocalAddresses();
    ASSERT_NE(addresses, nullptr);
    EXPECT_EQ(addresses->IPv4Addresses(), expected);
}

}  // namespace
}  // namespace velquor
