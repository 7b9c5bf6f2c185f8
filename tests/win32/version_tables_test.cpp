/*
 * Tests how PickFileVersion chooses one version string out of a file's string tables, with maps
 * from table key to version standing in for the tables.
 */
#include "platform/win32/version_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {
namespace {

TEST(PickFileVersion, JapaneseTableFirstThenEnglishThenTranslations) {
    using Tables = std::map<std::string, std::string, std::less<>>;
    const auto queryOf = [](const Tables& tables) {
        // The lambda refers to the map and doesn't copy it, so it is only called with maps that
        // outlive the call.
        return [&tables](std::string_view name) -> std::optional<std::string> {
            const auto it = tables.find(name);
            return it == tables.end() ? std::nullopt : std::optional(it->second);
        };
    };
    const Tables both{{"041103A4", "2.0.0.0"}, {"040904E4", "1.0.1.0"}};
    const Tables english{{"040904E4", "1.0.1.0"}};
    const Tables unicodeJapanese{{"041104B0", "3.1.0.0"}};
    const Tables none{};
    // A pair names its table by two four-digit hex numbers: 0x0411, 0x04B0 is "041104B0". The
    // first pair has no table in the maps below, so the search must go on to the second.
    const std::vector<VersionTranslation> japaneseUnicode{{0x0409, 0x04B0}, {0x0411, 0x04B0}};

    EXPECT_EQ(PickFileVersion(queryOf(both), {}), "2.0.0.0");
    EXPECT_EQ(PickFileVersion(queryOf(english), japaneseUnicode), "1.0.1.0");
    EXPECT_EQ(PickFileVersion(queryOf(unicodeJapanese), japaneseUnicode), "3.1.0.0");
    // Without translations the table "041104B0" is not tried, and the answer is empty.
    EXPECT_EQ(PickFileVersion(queryOf(unicodeJapanese), {}), "");
    EXPECT_EQ(PickFileVersion(queryOf(none), japaneseUnicode), "");
}

}  // namespace
}  // namespace velquor
