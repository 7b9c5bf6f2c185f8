/*
 * Tests the QR image from text to pixels and from pixels to terminal characters. The bitmap is
 * checked for size, quiet zone and orientation, and then read back by zbarimg, a decoder
 * independent of the code that drew it. The terminal form is checked by a small parser that turns
 * half blocks back into a bitmap, which must equal the original. Reading the text back needs the
 * zbarimg program whose path the build passes in VELQUOR_ZBARIMG.
 */
#include "ui/logic/qr_bitmap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/logic/half_blocks.h"

namespace velquor {
namespace {

// Decodes the bitmap with zbarimg from a PBM file of one pixel per module.
std::string DecodeWithZbar(const QrBitmap& bitmap, const std::string& name) {
    // The process id and the caller's name keep test processes running side by side, and the texts
    // of one run, from overwriting each other's file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("velquor-qr-" + std::to_string(::getpid()) + "-" + name + ".pbm");
    {
        // The enclosing block closes the stream, which flushes the file before zbarimg opens it.
        std::ofstream out(file);
        out << "P1\n" << bitmap.Width << " " << bitmap.Height << "\n";
        for (int y = 0; y < bitmap.Height; ++y) {
            for (int x = 0; x < bitmap.Width; ++x) {
                // In a plain PBM file 1 is black, which matches a dark module.
                out << (bitmap.IsDark(x, y) ? '1' : '0') << (x + 1 < bitmap.Width ? " " : "\n");
            }
        }
    }
    const std::string command =
        std::string(VELQUOR_ZBARIMG) + " -q --raw " + file.string() + " 2>/dev/null";
    std::string decoded;
    // If the pipe cannot be opened, the result stays empty and the caller's comparison fails, so a
    // missing decoder does not pass unnoticed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
            decoded += buffer.data();
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    // zbarimg ends its output with a line break that is not part of the code's text.
    if (!decoded.empty() && decoded.back() == '\n') {
        decoded.pop_back();
    }
    return decoded;
}

// A dark 7x7 ring, a light ring, a dark 3x3 core, with (x0, y0) its top-left pixel.
bool IsFinderAt(const QrBitmap& bitmap, int x0, int y0) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The larger of the two distances from the centre numbers the square rings: 0 and 1
            // are the core, 2 is the light ring and 3 the dark edge.
            const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
            if (bitmap.IsDark(x0 + x, y0 + y) != (ring != 2)) {
                return false;
            }
        }
    }
    return true;
}

struct SizeCase {
    const char* text;
    int side;
};

TEST(MakeQrBitmap, SmallestVersionAtLevelLPlusThreeModulesOfQuietZone) {
    // A QR code of version v has 17 + 4v modules a side, and the quiet zone adds 3 on both sides:
    // 21 + 6 = 27 for version 1, 25 + 6 = 31 for version 2. At level L version 1 holds 17 bytes.
    // The longest URL has 29 characters, within the 32 of version 2.
    const SizeCase cases[] = {
        {"Wait...", 27},
        {"http://10.0.0.5/", 27},    // 16 characters: version 1
        {"http://10.0.0.55/", 27},   // 17: still version 1
        {"http://10.0.0.555/", 31},  // 18: version 2
        {"http://192.168.1.5/", 31},
        {"http://192.168.255.255:65535/", 31},  // the longest URL the program builds
    };
    for (const SizeCase& c : cases) {
        const QrBitmap bitmap = MakeQrBitmap(c.text);
        EXPECT_EQ(bitmap.Width, c.side) << c.text;
        EXPECT_EQ(bitmap.Height, c.side) << c.text;
    }
}

TEST(MakeQrBitmap, QuietZoneIsWhiteAndTheFinderPatternSitsAtThree) {
    const QrBitmap bitmap = MakeQrBitmap("http://192.168.1.5/");
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int x = 0; x < bitmap.Width; ++x) {
            const bool border = x < 3 || y < 3 || x >= bitmap.Width - 3 || y >= bitmap.Height - 3;
            if (border) {
                ASSERT_FALSE(bitmap.IsDark(x, y)) << x << "," << y;
            }
        }
    }
    // Finders at the top-left, top-right and bottom-left corners, none at the bottom-right:
    // the image is neither mirrored nor transposed, and the top-left one starts at (3, 3).
    const int far = bitmap.Width - 3 - 7;
    // For this text the side is 31, so far is 31 - 3 - 7 = 21.
    EXPECT_TRUE(IsFinderAt(bitmap, 3, 3));
    EXPECT_TRUE(IsFinderAt(bitmap, far, 3));
    EXPECT_TRUE(IsFinderAt(bitmap, 3, far));
    EXPECT_FALSE(IsFinderAt(bitmap, far, far));
    // One pixel off must fail, which shows that the check really depends on the position.
    EXPECT_FALSE(IsFinderAt(bitmap, 2, 2));
}

TEST(MakeQrBitmap, DecodesBackToTheText) {
    // The last two use only capitals with punctuation and only digits, character sets for which QR
    // codes have denser modes.
    const char* texts[] = {"Wait...",
                           "http://10.0.0.5/",
                           "http://192.168.1.5:8080/",
                           "http://172.31.255.254:65535/",
                           "HTTP://ALNUM.ONLY/",
                           "0123456789"};
    int index = 0;
    for (const char* text : texts) {
        EXPECT_EQ(DecodeWithZbar(MakeQrBitmap(text), std::to_string(index++)), text);
    }
}

// Reads the terminal rendering back into pixels: what a phone sees on the terminal.
QrBitmap ParseHalfBlocks(const std::string& text, int width, int height, HalfBlockInk ink) {
    QrBitmap bitmap;
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.Dark.assign(static_cast<std::size_t>(width * height), false);
    const bool inkIsDark = ink == HalfBlockInk::DarkModules;
    int x = 0;
    int row = 0;
    // The step is left to the body because a space or line break is one byte, while a block
    // character takes three in UTF-8.
    for (std::size_t i = 0; i < text.size();) {
        bool top = false;
        bool bottom = false;
        if (text[i] == '\n') {
            EXPECT_EQ(x, width);
            x = 0;
            row += 2;
            ++i;
            continue;
        }
        if (text[i] == ' ') {
            ++i;
        } else {
            const std::string glyph = text.substr(i, 3);
            top = glyph == "\u2580" || glyph == "\u2588";
            bottom = glyph == "\u2584" || glyph == "\u2588";
            EXPECT_TRUE(top || bottom) << "unexpected glyph at " << i;
            i += 3;
        }
        // A cell is dark when its inking agrees with the ink's meaning. With LightModules a space
        // is not inked, so false == false makes it dark.
        const auto set = [&](int y, bool inked) {
            // A text row covers two pixel rows. At height 31 the last one covers rows 30 and 31,
            // and row 31 lies outside the bitmap.
            if (y < height) {
                bitmap.Dark[static_cast<std::size_t>(y * width + x)] = inked == inkIsDark;
            } else {
                EXPECT_FALSE(inked) << "the padding row is background";
            }
        };
        set(row, top);
        set(row + 1, bottom);
        ++x;
    }
    // Rounds the height up to even, 31 to 32, and so also requires a line break after the last
    // text row.
    EXPECT_EQ(row, (height + 1) / 2 * 2);
    return bitmap;
}

TEST(RenderHalfBlocks, RoundTripsEveryPixelInBothInks) {
    const QrBitmap bitmap = MakeQrBitmap("http://192.168.1.5/");  // odd height: 31
    for (const HalfBlockInk ink : {HalfBlockInk::DarkModules, HalfBlockInk::LightModules}) {
        const std::string text = RenderHalfBlocks(bitmap, ink);
        const QrBitmap back = ParseHalfBlocks(text, bitmap.Width, bitmap.Height, ink);
        EXPECT_EQ(back.Dark, bitmap.Dark) << static_cast<int>(ink);
    }
    // An empty bitmap gives no text at all, not even a line break.
    EXPECT_EQ(RenderHalfBlocks(QrBitmap{}, HalfBlockInk::DarkModules), "");
}

}  // namespace
}  // namespace velquor
