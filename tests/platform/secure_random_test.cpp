#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

namespace velquor {
namespace {

TEST(SystemRandomBytes, TwoKeysWorthOfBytesDiffer) {
    std::array<std::uint8_t, 16> first{};
    std::array<std::uint8_t, 16> second{};
    ASSERT_TRUE(SystemRandomBytes(first));
    ASSERT_TRUE(SystemRandomBytes(second));
    EXPECT_NE(first, second);
    EXPECT_NE(first, (std::array<std::uint8_t, 16>{}));
    EXPECT_TRUE(SystemRandomBytes({}));
}

// More than one call of the system's source gives: every part of the buffer is filled, the end
// as much as the start.
TEST(SystemRandomBytes, ALargeBufferIsFilledToItsEnd) {
    std::vector<std::uint8_t> bytes((1u << 20) * 2 + 7, 0xAA);
    ASSERT_TRUE(SystemRandomBytes(bytes));
    for (const std::size_t start :
         {std::size_t{0}, (std::size_t{1} << 20) - 2048, bytes.size() - 4096}) {
        std::bitset<256> seen;
        for (std::size_t i = start; i < start + 4096 && i < bytes.size(); ++i) {
            seen.set(bytes[i]);
        }
        // 4096 random bytes leave out any of the 256 values with a chance of about 1e-7 each.
        EXPECT_GT(seen.count(), 240u) << "at " << start;
    }
}

}  // namespace
}  // namespace velquor
