/*
 * The log's time stamp has fixed widths and ends in a space, so that text can follow directly.
 */
#include "common/timestamp.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(FormatLogTimestamp, PatternWithLocaleSeparator) {
    EXPECT_EQ(FormatLogTimestamp({2021, 1, 6, 9, 5, 3, 7}, ":"), "2021-01-06 09:05:03:007 ");
    EXPECT_EQ(FormatLogTimestamp({2021, 2, 1, 0, 0, 0, 0}, ":"), "2021-02-01 00:00:00:000 ");
    EXPECT_EQ(FormatLogTimestamp({2021, 12, 31, 23, 59, 59, 500}, ":"), "2021-12-31 23:59:59:500 ");
    EXPECT_EQ(FormatLogTimestamp({2021, 1, 6, 9, 5, 3, 7}, "."), "2021-01-06 09.05.03.007 ");
    // The separator is used between the time's parts, also before the milliseconds, but never
    // within the date.
    EXPECT_EQ(FormatLogTimestamp({2021, 1, 6, 9, 5, 3, 7}, ""), "2021-01-06 090503007 ");
}

}  // namespace
}  // namespace velquor
