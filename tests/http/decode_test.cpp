/*
 * Covers the step from a raw request target to the decoded path and parameters. Path and query
 * follow different rules: "+" stays as it is in a path but becomes a space in a parameter, and
 * percent escapes are UTF-8 bytes in a path but single characters in a parameter.
 */
#include "http/decode.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct DocCase {
    const char* target;
    const char* document;
    friend void PrintTo(const DocCase& c, std::ostream* os) { *os << c.target; }
};

class DecodeDocumentTable : public ::testing::TestWithParam<DocCase> {};

TEST_P(DecodeDocumentTable, DecodesThePath) {
    EXPECT_EQ(DecodeDocument(GetParam().target), GetParam().document) << GetParam().target;
}

// The target is cut at "?" or "#" before escapes are decoded, and decoding happens once. A literal
// backslash becomes a slash, but one written as %5C stays. The surrogate pair D83D DE00 joins into
// U+1F600. In "/a%zzb" the three characters "%zz" are dropped, which leaves "/ab".
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeDocumentTable,
    ::testing::Values(DocCase{"/", "/"}, DocCase{"/move.api?x=12&y=-4", "/move.api"},
                      DocCase{"/a\\b.js", "/a/b.js"}, DocCase{"/a.js#frag\\x", "/a.js"},
                      DocCase{"/a.js?q#x", "/a.js"}, DocCase{"/a%2Eb", "/a.b"},
                      DocCase{"/%2e%2e/x.js", "/../x.js"}, DocCase{"/%25", "/%"},
                      DocCase{"/a%5Cb.js", "/a\\b.js"}, DocCase{"/a+b", "/a+b"},
                      DocCase{"/%C3%A9.js", "/\xc3\xa9.js"}, DocCase{"/%u00e9.js", "/\xc3\xa9.js"},
                      DocCase{"/%uD83D%uDE00", "/\xf0\x9f\x98\x80"},
                      // Malformed escapes go with the characters they claim.
                      DocCase{"/a%zzb", "/ab"}, DocCase{"/a%u12zzb", "/ab"}, DocCase{"/a%4", "/a"},
                      DocCase{"/a%", "/a"}, DocCase{"/a%u12", "/a"},
                      // Bytes that are not UTF-8 never pass through raw.
                      DocCase{"/%FF.js", "/\xef\xbf\xbd.js"}));

struct ParamCase {
    const char* text;
    std::vector<std::string> items;
    friend void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.text; }
};

class DecodeParamsTable : public ::testing::TestWithParam<ParamCase> {};

TEST_P(DecodeParamsTable, SplitsAndDecodesItems) {
    EXPECT_EQ(DecodeParams(GetParam().text), GetParam().items) << GetParam().text;
}

// "&" gives one empty item, not two: a separator at the end adds nothing after it, while "a&&b"
// keeps the empty item in the middle. Only the first "&"-free stretch matters to an item, so
// further "=" signs stay in it.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeParamsTable,
    ::testing::Values(ParamCase{"", {}}, ParamCase{"x=12&y=-4", {"x=12", "y=-4"}},
                      ParamCase{"&", {""}}, ParamCase{"a&&b", {"a", "", "b"}},
                      ParamCase{"x=+5", {"x= 5"}}, ParamCase{"x=%2B16", {"x=+16"}},
                      ParamCase{"x=5%20", {"x=5 "}},
                      // %XX are characters U+0000..U+00FF, not UTF-8 bytes.
                      ParamCase{"n=%C3%A9", {"n=\xc3\x83\xc2\xa9"}},
                      ParamCase{"n=%e9", {"n=\xc3\xa9"}}, ParamCase{"a=%zz1", {"a=1"}},
                      ParamCase{"k=a=b", {"k=a=b"}}));

// The whole word has to match, so "GETX" is refused although it begins with a handled method.
TEST(IsHandledMethod, AnyLetterCase) {
    for (const char* m : {"GET", "get", "Head", "post"}) {
        EXPECT_TRUE(IsHandledMethod(m)) << m;
    }
    for (const char* m : {"DELETE", "PUT", "OPTIONS", "GETX", ""}) {
        EXPECT_FALSE(IsHandledMethod(m)) << m;
    }
}

}  // namespace
}  // namespace velquor
