#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

// A version resource's string tables are named by language and code page in hex
// ("040904E4"); a platform that reads real resources asks for tables in this order.
struct VersionTranslation {
    std::uint16_t Language = 0;
    std::uint16_t CodePage = 0;
};
using VersionTableQuery = std::function<std::optional<std::string>(std::string_view tableName)>;
// Japanese/932 first, then U.S. English/1252, then the listed translations in order.
std::string PickFileVersion(const VersionTableQuery& fileVersionOf,
                            std::span<const VersionTranslation> translations);

}  // namespace velquor
