#include "ui/logic/about.h"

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
        std::array<char, 9> name{};
        std::snprintf(name.data(), name.size(), "%04X%04X", static_cast<unsigned>(t.Language),
                      static_cast<unsigned>(t.CodePage));
        if (auto version = fileVersionOf(std::string_view(name.data(), 8))) {
            return *version;
        }
    }
    return {};
}

std::string BuildAboutText(std::string_view version) {
    constexpr std::string_view kCrLf = "\r\n";
    std::string text;
    text += "Morvantis Velquor ver.";
    text += version;
    text += kCrLf;
    text += "by the Velquor developers";
    text += kCrLf;
    text += "https://velquor.org/";
    text += kCrLf;
    text += kCrLf;
    text += "QRコードは株式会社デンソーウェーブの登録商標です";
    text += kCrLf;
    text += "QRコードの生成に qrcodegen を使用しています";
    text += kCrLf;
    text += "【免責】このアプリケーションを使用して受けたいかなる損害も作者は負いません";
    text += kCrLf;
    return text;
}

}  // namespace velquor
