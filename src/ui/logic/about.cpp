/*
 * Joins the given version with fixed credit lines into one string for a message box; an empty
 * version leaves the first line ending at "ver.".
 */
#include "ui/logic/about.h"

namespace velquor {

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
    // Directly after the previous CR LF, this one makes the blank line.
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
