#include "ui/logic/qr_window_logic.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velquor {
namespace {

TEST(PlaceAtWorkAreaCorner, PutsTheOuterRectangleIntoTheBottomRightCorner) {
    struct Case {
        PixelRect workArea;
        int width, height;
        int left, top;
    };
    const Case cases[] = {
        {{0, 0, 1280, 800}, 203, 201, 1077, 599},
        // A panel at the bottom shortens the work area.
        {{0, 0, 1280, 776}, 203, 201, 1077, 575},
        // A panel at the top or left moves the work area's origin: its right and bottom
        // edges decide, not its size alone.
        {{0, 24, 1280, 776}, 203, 201, 1077, 599},
        {{64, 0, 1216, 800}, 300, 201, 980, 599},
        // A second monitor left of the primary one gives negative coordinates elsewhere but
        // the primary's work area stays where it is.
        {{1920, 0, 1280, 1024}, 219, 240, 2981, 784},
    };
    for (const Case& c : cases) {
        const PixelRect placed = PlaceAtWorkAreaCorner(c.workArea, c.width, c.height);
        EXPECT_EQ(placed, (PixelRect{c.left, c.top, c.width, c.height}))
            << c.workArea.X << "," << c.workArea.Y;
    }
}

TEST(FitInWorkArea, KeepsEachSideWithinTheWorkAreaAndTheWindowInsideIt) {
    constexpr PixelRect kWork{0, 0, 1280, 776};
    // A work area that does not start at the origin: a panel at the top, a monitor to the left.
    constexpr PixelRect kShifted{-1024, 24, 1024, 744};
    struct Case {
        const char* what;
        PixelRect workArea;
        PixelRect requested;
        PixelRect fitted;
    };
    const Case cases[] = {
        {"normal", kWork, {100, 200, 219, 240}, {100, 200, 219, 240}},
        {"exactly the work area", kWork, {0, 0, 1280, 776}, {0, 0, 1280, 776}},
        {"huge", kWork, {0, 0, INT_MAX, INT_MAX}, {0, 0, 1280, 776}},
        {"32767 square", kWork, {10, 10, 32767, 32767}, {0, 0, 1280, 776}},
        {"one pixel too wide", kWork, {0, 0, 1281, 240}, {0, 0, 1280, 240}},
        {"zero", kWork, {100, 100, 0, 0}, {100, 100, 1, 1}},
        {"negative", kWork, {100, 100, -5, -300}, {100, 100, 1, 1}},
        {"INT_MIN sizes", kWork, {100, 100, INT_MIN, INT_MIN}, {100, 100, 1, 1}},
        {"off to the right and below", kWork, {5000, 3000, 219, 240}, {1061, 536, 219, 240}},
        {"off to the left and above", kWork, {-500, -500, 219, 240}, {0, 0, 219, 240}},
        {"partly off the right edge", kWork, {1200, 700, 219, 240}, {1061, 536, 219, 240}},
        {"INT_MAX place and size", kWork, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {0, 0, 1280, 776}},
        {"INT_MIN place", kWork, {INT_MIN, INT_MIN, 219, 240}, {0, 0, 219, 240}},
        {"INT_MAX place", kWork, {INT_MAX, INT_MAX, 219, 240}, {1061, 536, 219, 240}},
        {"shifted, inside", kShifted, {-900, 100, 219, 240}, {-900, 100, 219, 240}},
        {"shifted, huge", kShifted, {0, 0, INT_MAX, 32767}, {-1024, 24, 1024, 744}},
        {"shifted, above the panel", kShifted, {-100, 0, 219, 240}, {-219, 24, 219, 240}},
        {"shifted, negative", kShifted, {-1024, 24, -1, INT_MIN}, {-1024, 24, 1, 1}},
        {"empty work area", PixelRect{0, 0, 0, 0}, {50, 50, 219, 240}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const PixelRect fitted = FitInWorkArea(c.workArea, c.requested);
        EXPECT_EQ(fitted, c.fitted) << c.what << ": " << fitted.X << "," << fitted.Y << " "
                                    << fitted.Width << "x" << fitted.Height;
    }
}

TEST(RefreshedEditText, ChangesOnlyWhenTheUrlDiffersExactly) {
    struct Case {
        const char* url;
        const char* edit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"http://192.168.1.5/", "http://192.168.1.5/", std::nullopt},
        {"http://192.168.1.5/", "", "http://192.168.1.5/"},
        {"http://192.168.1.5/", "http://192.168.1.6/", "http://192.168.1.5/"},
        // Letter case counts.
        {"http://a.b/", "http://A.b/", "http://a.b/"},
        {"http://10.0.0.5:8080/", "Wait...", "http://10.0.0.5:8080/"},
        // Without an address the URL never equals "Wait...", so each refresh sets it again.
        {"http:///", "", "Wait..."},
        {"http:///", "Wait...", "Wait..."},
        {"http://:8080/", "Wait...", "Wait..."},
        {"http://:0/", "http://192.168.1.5:0/", "Wait..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefreshedEditText(c.url, c.edit), c.expected) << c.url << " vs " << c.edit;
    }
}

TEST(LayoutQrForm, KeepsTheDesignDistancesWhenResized) {
    const QrFormLayout design = LayoutQrForm(203, 201);
    EXPECT_EQ(design.Panel, (PixelRect{0, 0, 203, 34}));
    EXPECT_EQ(design.Edit, (PixelRect{8, 6, 159, 21}));
    EXPECT_EQ(design.CopyButton, (PixelRect{172, 6, 23, 22}));
    EXPECT_EQ(design.PaintBox, (PixelRect{0, 34, 203, 167}));

    const QrFormLayout wide = LayoutQrForm(300, 250);
    EXPECT_EQ(wide.Edit, (PixelRect{8, 6, 256, 21}));
    EXPECT_EQ(wide.CopyButton, (PixelRect{269, 6, 23, 22}));
    EXPECT_EQ(wide.PaintBox, (PixelRect{0, 34, 300, 216}));

    // Too small for its controls: nothing gets a negative size.
    const QrFormLayout tiny = LayoutQrForm(30, 20);
    EXPECT_EQ(tiny.Edit.Width, 0);
    EXPECT_EQ(tiny.PaintBox.Height, 0);
    EXPECT_EQ(design.LocalLine, (PixelRect{})) << "no line without a .local name";
}

// The .local URL's line sits between the panel and the symbol; the window keeps its size.
TEST(LayoutQrForm, TheLocalLineTakesItsHeightFromTheSymbol) {
    const struct {
        int width;
        int height;
        PixelRect line;
        PixelRect box;
    } cases[] = {
        {203, 201, {8, 35, 187, 16}, {0, 52, 203, 149}},
        {300, 250, {8, 35, 284, 16}, {0, 52, 300, 198}},
        {10, 40, {8, 35, 0, 16}, {0, 52, 10, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const QrFormLayout with = LayoutQrForm(c.width, c.height, true);
        const QrFormLayout without = LayoutQrForm(c.width, c.height);
        EXPECT_EQ(with.LocalLine, c.line);
        EXPECT_EQ(with.PaintBox, c.box);
        EXPECT_EQ(with.Panel, without.Panel);
        EXPECT_EQ(with.Edit, without.Edit);
        EXPECT_EQ(with.CopyButton, without.CopyButton);
    }
}

}  // namespace
}  // namespace velquor
