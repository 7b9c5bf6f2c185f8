/*
 * Compares the whole about text, byte for byte, then its first line without a version.
 */
#include "ui/logic/about.h"

#include "platform/factory.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(AboutText, SevenLinesEachEndedByCrLf) {
    // The version is spelled out in the expected text, so raising it means changing this test.
    const std::string text = BuildAboutText(GetExeFileVersion());
    EXPECT_EQ(text,
              "Morvantis Velquor ver.1.0.1.0\r\n"
              "by the Velquor developers\r\n"
              "https://velquor.org/\r\n"
              "\r\n"
              "QRコードは株式会社デンソーウェーブの登録商標です\r\n"
              "QRコードの生成に qrcodegen を使用しています\r\n"
              "【免責】このアプリケーションを使用して受けたいかなる損害も作者は負いません\r\n");
    // Without a version the first line ends in "ver.".
    EXPECT_EQ(BuildAboutText("").substr(0, 24), "Morvantis Velquor ver.\r\n");
}

}  // namespace
}  // namespace velquor
