/*
 * Checks FormatHttpDate on seconds since 1970: zero, a one-digit day, the leap day of 2000 and a
 * time beyond signed 32 bits.
 */
#include "http/server/response_head.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(HttpDate, IsAnImfFixdateInGmt) {
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(951868799), "Tue, 29 Feb 2000 23:59:59 GMT");
    EXPECT_EQ(FormatHttpDate(4102444800), "Fri, 01 Jan 2100 00:00:00 GMT");
}

}  // namespace
}  // namespace velquor
