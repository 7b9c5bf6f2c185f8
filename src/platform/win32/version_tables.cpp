/*
 * Asks the caller's query for one string table after another and returns the first version found,
 * or an empty string when none answers.
 */
#include "platform/win32/version_tables.h"

#include <array>
#include <cstdio>

namespace velquor {

std::string PickFileVersion(const VersionTableQuery& fileVersionOf,
                            std::span<const VersionTranslation> translations) {
    for (const std::string_view table : {"041103A4", "040904E4"}) {
        if (auto version = fileVersionOf(table)) {
            return *version;
        }
    }
    for (const VersionTranslation& t : translations) {
        // Eight hex digits and the NUL: language 0x0411 with code page 932 (0x03A4) gives
        // "041103A4".
        std::array<char, 9> name{};
        std::snprintf(name.data(), name.size(), "%04X%04X", static_cast<unsigned>(t.Language),
                      static_cast<unsigned>(t.CodePage));
        if (auto version = fileVersionOf(std::string_view(name.data(), 8))) {
            return *version;
        }
    }
    return {};
}

}  // namespace velquor
