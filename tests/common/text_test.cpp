/*
 * Tests the text helpers: strict parsing of 32-bit integers, joining items into comma-separated
 * text, comparing without regard to ASCII case, and making bytes valid UTF-8. Each is a plain
 * function from input to result, so the expectations are given as tables or single lines.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct IntCase {
    const char* text;
    std::optional<std::int32_t> expected;
    friend void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ParseIntegerTextTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntegerTextTable, FollowsTheIntegerTextRule) {
    EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().expected) << GetParam().text;
}

// Decimal values must fit a signed 32-bit integer, while hexadecimal ones are taken as a 32-bit
// pattern: $FFFFFFFF gives -1 and $80000000 gives INT32_MIN. Leading zeros do not count towards
// the width, so $000000010 is 16 but $100000000 is too wide. Only spaces may come first, not a
// tab, and nothing may follow the digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseIntegerTextTable,
    ::testing::Values(
        IntCase{"0", 0}, IntCase{"12", 12}, IntCase{"-4", -4}, IntCase{"+5", 5}, IntCase{" 5", 5},
        IntCase{"   -7", -7}, IntCase{"007", 7}, IntCase{"2147483647", 2147483647},
        IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", std::nullopt},
        IntCase{"-2147483649", std::nullopt}, IntCase{"99999999999999999999", std::nullopt},
        IntCase{"$10", 16}, IntCase{"x10", 16}, IntCase{"X10", 16}, IntCase{"0x10", 16},
        IntCase{"0X1f", 31}, IntCase{"-$10", -16}, IntCase{"$FFFFFFFF", -1},
        IntCase{"$7FFFFFFF", INT32_MAX}, IntCase{"$80000000", INT32_MIN}, IntCase{"$000000010", 16},
        IntCase{"$100000000", std::nullopt}, IntCase{"", std::nullopt}, IntCase{" ", std::nullopt},
        IntCase{"+", std::nullopt}, IntCase{"$", std::nullopt}, IntCase{"0x", std::nullopt},
        IntCase{"12px", std::nullopt}, IntCase{"5 ", std::nullopt}, IntCase{"- 5", std::nullopt},
        IntCase{"1.5", std::nullopt}, IntCase{"$G", std::nullopt}, IntCase{"30O", std::nullopt},
        IntCase{"\t5", std::nullopt}));

TEST(CommaText, QuotesOnlyItemsThatNeedIt) {
    using L = std::vector<std::string>;
    EXPECT_EQ(CommaText(L{}), "");
    EXPECT_EQ(CommaText(L{"x=12", "y=-4"}), "x=12,y=-4");
    // A single empty item is quoted to differ from an empty list; with two of them the comma
    // already shows that there are items.
    EXPECT_EQ(CommaText(L{""}), "\"\"");
    EXPECT_EQ(CommaText(L{"", ""}), ",");
    EXPECT_EQ(CommaText(L{"a=b c"}), "\"a=b c\"");
    // A comma or a quote forces quoting, and quotes inside are doubled.
    EXPECT_EQ(CommaText(L{"a,b", "q=\"x\""}), "\"a,b\",\"q=\"\"x\"\"\"");
    EXPECT_EQ(CommaText(L{"t=\x1f"}), "\"t=\x1f\"");
    EXPECT_EQ(CommaText(L{"é=ü"}), "é=ü");
}

TEST(EqualsIgnoreAsciiCase, FoldsOnlyAToZ) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase("/MOVE.API", "/move.api"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("/move.ap", "/move.api"));
    // The second bytes, 0x89 and 0xA9, differ by 0x20 just as ASCII cases do, so folding by that
    // bit alone would wrongly match them.
    EXPECT_FALSE(EqualsIgnoreAsciiCase("\xc3\x89", "\xc3\xa9"));  // É is not é here
}

TEST(SanitizeUtf8, ReplacesInvalidSequences) {
    EXPECT_EQ(SanitizeUtf8("a\xc3\xa9"), "a\xc3\xa9");
    EXPECT_EQ(SanitizeUtf8("a\xff"), "a\xef\xbf\xbd");
    // Each rejected byte gets its own U+FFFD, written EF BF BD: two bytes give two, and the three
    // below give three.
    EXPECT_EQ(SanitizeUtf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong "/"
    EXPECT_EQ(SanitizeUtf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
}

}  // namespace
}  // namespace velquor
