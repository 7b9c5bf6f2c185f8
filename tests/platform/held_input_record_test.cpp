#include "platform/x11/held_input_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/temporary_folder.h"

namespace velquor {
namespace {

const HeldInput kLong{
    {{248, 0x10003b1, {}}, {230, 0xe9, {0x61, 0x41}}, {222, 0x10020ac, {}}}, {1, 2}, {50}};
const HeldInput kShort{{{248, 0x10003b1, {}}}, {}, {}};

// The record is rewritten in place, so a kill between the write and the truncation leaves a
// shorter record followed by the tail of a longer one; a kill before anything was written
// leaves the old one whole.
TEST(HeldInputRecord, ReadsWhatWasWrittenAndNothingThatIsNotWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<HeldInput> expected;
    };
    const std::string longText = FormatHeldInput(kLong);
    const std::string shortText = FormatHeldInput(kShort);
    const Case cases[] = {
        {"a record as written", longText, kLong},
        {"nothing held", FormatHeldInput({}), HeldInput{}},
        {"a shorter record over a longer one, not yet truncated",
         shortText + longText.substr(shortText.size()), kShort},
        {"cut off before its end", longText.substr(0, longText.size() - 4), std::nullopt},
        {"empty", "", std::nullopt},
        {"another format", "velquor held input 2\nend\n", std::nullopt},
        {"values outside X's ranges are dropped",
         "velquor held input 1\nbound 3 61\nbound 300 61\nbutton 0\nbutton 2\nkey 7\nkey 9\n"
         "bound 9 zz\nkey nine\nend\n",
         HeldInput{{}, {2}, {9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseHeldInput(c.text), c.expected);
    }
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(HeldInputRecord, TheFileIsRewrittenInPlaceAndRemoved) {
    testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.Path() / "x11 :5.held";
    HeldInputFile file(path.string());
    EXPECT_EQ(file.Read(), std::nullopt) << "no record yet";

    ASSERT_TRUE(file.Write(kLong));
    EXPECT_EQ(file.Read(), kLong);
    ASSERT_TRUE(file.Write(kShort));
    EXPECT_EQ(Contents(path), FormatHeldInput(kShort)) << "the longer record's tail is still there";
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A later run's file object finds what an earlier one left, also when it writes less.
    HeldInputFile later(path.string());
    EXPECT_EQ(later.Read(), kShort);
    ASSERT_TRUE(later.Write(HeldInput{}));
    EXPECT_EQ(Contents(path), FormatHeldInput(HeldInput{}));
    later.Remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace velquor
