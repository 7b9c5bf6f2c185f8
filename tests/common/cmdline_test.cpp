/*
 * Covers how a raw command line is split into arguments and how switches, values and numbers are
 * looked up in them. The lookups come in two forms: one takes the list, the other reads a list
 * kept for the whole process, which SetProcessArguments replaces. A number lookup falls back to
 * the caller's default when the value is missing or unreadable.
 */
#include "common/cmdline.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using Args = std::vector<std::string>;

TEST(CmdLineParamExists, SwitchMatchesWholeArgumentFoldingAsciiOnly) {
    EXPECT_FALSE(CmdLineParamExists(Args{}, "/debug"));
    EXPECT_TRUE(CmdLineParamExists(Args{"/DEBUG"}, "/debug"));
    EXPECT_TRUE(CmdLineParamExists(Args{"/port=1", "/Debug"}, "/debug"));
    // A value, another prefix, an extra letter or a missing slash each make a different argument,
    // and é does not fold to e.
    for (const char* notTheSwitch : {"/debug=1", "-debug", "/debugx", "debug", "/débug"}) {
        EXPECT_FALSE(CmdLineParamExists(Args{notTheSwitch}, "/debug")) << notTheSwitch;
    }
}

struct PortCase {
    Args args;
    std::int32_t expected;
    friend void PrintTo(const PortCase& c, std::ostream* os) {
        for (const auto& a : c.args)
            *os << a << ' ';
    }
};

class GetCmdLineIntPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(GetCmdLineIntPort, ReadsTheLastValidOccurrenceOrTheDefault) {
    EXPECT_EQ(GetCmdLineInt(GetParam().args, "/port", 80), GetParam().expected);
}

// Where no number can be read, the expected 80 is the default the test passes in. Hexadecimal is
// marked by 0x or $: 1F90 is 4096 + 3840 + 144 = 8080. Spaces may stand before the number but not
// after it.
INSTANTIATE_TEST_SUITE_P(
    Table, GetCmdLineIntPort,
    ::testing::Values(PortCase{{}, 80}, PortCase{{"/port=8080", "/port=9090"}, 9090},
                      PortCase{{"/PORT=8080"}, 8080}, PortCase{{"/port="}, 80},
                      PortCase{{"/port=abc"}, 80}, PortCase{{"/port=80x"}, 80},
                      PortCase{{"/port==80"}, 80}, PortCase{{"/porter=81"}, 80},
                      PortCase{{"/port"}, 80}, PortCase{{"/port=0x1F90"}, 8080},
                      PortCase{{"/port=$1F90"}, 8080}, PortCase{{"/port=+8080"}, 8080},
                      PortCase{{"/port=-1"}, -1}, PortCase{{"/port=  8080"}, 8080},
                      PortCase{{"/port=8080 "}, 80},
                      // The last occurrence wins even when its value is not a number.
                      PortCase{{"/port=8080", "/port=x"}, 80}));

TEST(GetCmdLineValue, ValueIsEverythingAfterTheFirstEquals) {
    EXPECT_EQ(GetCmdLineValue(Args{"/name=a=b"}, "/name", "d"), "a=b");
    EXPECT_EQ(GetCmdLineValue(Args{"/name="}, "/name", "d"), "");
    EXPECT_EQ(GetCmdLineValue(Args{"/nam"}, "/name", "d"), "d");
    EXPECT_EQ(GetCmdLineValue(Args{"/QRWIDTH=300"}, "/qrwidth", "d"), "300");
}

TEST(ProcessArguments, LookupsReadTheProcessList) {
    SetProcessArguments({"/qrwidth=300", "/noqr"});
    EXPECT_TRUE(CmdLineParamExists("/noqr"));
    EXPECT_EQ(GetCmdLineInt("/qrwidth", 203), 300);
    EXPECT_EQ(GetCmdLineInt("/qrheight", 235), 235);
    // The last character is the letter O, so this is no number and the default 203 comes back.
    SetProcessArguments({"/qrwidth=30O"});
    EXPECT_EQ(GetCmdLineInt("/qrwidth", 203), 203);
    // The list outlives this test, so it is emptied to keep these arguments out of later ones.
    SetProcessArguments({});
}

struct SplitCase {
    std::string raw;
    Args words;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.raw; }
};

class SplitCommandLineTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTable, SplitsLikeTheWindowsShell) {
    EXPECT_EQ(SplitCommandLine(GetParam().raw), GetParam().words);
}

// Quotes may open inside a word: they are dropped and the space between them is kept. A quote left
// open runs to the end of the text. The control character \x01 separates words just as a space
// does.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTable,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"velquor.exe", {"velquor.exe"}},
        SplitCase{"  a\tb \x01 c  ", {"a", "b", "c"}},
        SplitCase{"\"C:\\Program Files\\v.exe\" /debug", {"C:\\Program Files\\v.exe", "/debug"}},
        SplitCase{"x \"/noqr\"", {"x", "/noqr"}},
        SplitCase{"x /qrwidth=\" 300\"", {"x", "/qrwidth= 300"}},
        SplitCase{"x a\"b c\"d", {"x", "ab cd"}},
        // An empty pair of quotes where a word would begin is skipped, not an empty word.
        SplitCase{"x \"\" y", {"x", "y"}}, SplitCase{"x \"\"\"\"y", {"x", "y"}},
        SplitCase{"x \"unterminated word", {"x", "unterminated word"}}));

}  // namespace
}  // namespace velquor
