#include "ui/logic/qr_draw_rect.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct DrawCase {
    int boxWidth, boxHeight, bitmapWidth, bitmapHeight;
    PixelRect expected;
};

TEST(QrDrawRect, ScalesToTheShorterSideAndCentresAlongTheLonger) {
    const DrawCase cases[] = {
        // The window at design size: both symbol sizes land at (18, 0), 167 square.
        {203, 167, 31, 31, {18, 0, 167, 167}},
        {203, 167, 27, 27, {18, 0, 167, 167}},
        // Square box: no offset.
        {100, 100, 27, 27, {0, 0, 100, 100}},
        // Higher than wide: centred vertically; the odd pixel of 37 goes after the code.
        {100, 137, 25, 25, {0, 18, 100, 100}},
        {137, 100, 25, 25, {18, 0, 100, 100}},
        // The product truncates: 61 / 27 * 27 falls just below 61 in doubles.
        {61, 61, 27, 27, {0, 0, 60, 60}},
        {601, 501, 31, 31, {50, 0, 500, 500}},
        // A box smaller than the bitmap shrinks it.
        {20, 10, 27, 27, {5, 0, 10, 10}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.boxWidth << "x" << c.boxHeight << " with " << c.bitmapWidth);
        const auto rect = QrDrawRect(c.boxWidth, c.boxHeight, c.bitmapWidth, c.bitmapHeight);
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(*rect, c.expected);
    }
}

TEST(QrDrawRect, EmptyBitmapDrawsNothing) {
    EXPECT_FALSE(QrDrawRect(203, 167, 0, 0).has_value());
    EXPECT_FALSE(QrDrawRect(203, 167, 27, 0).has_value());
    EXPECT_FALSE(QrDrawRect(203, 167, 0, 27).has_value());
}

}  // namespace
}  // namespace velquor
