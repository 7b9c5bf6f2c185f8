// The Win32 QR window on Wine's desktop: its place in the work area, the symbol's scaling in the
// paint box, and changes that reach it from another thread through the synchronised call.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "target_window.h"
#include "ui/logic/paint_box.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/win32/qr_code_form_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {
namespace {

constexpr char kUrl[] = "http://192.168.1.5:8080/";

class QrCodeFormTest : public ::testing::Test {
protected:
    RECT WorkArea() {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return work;
    }
    RECT Outer() {
        RECT r{};
        GetWindowRect(form_.Handle(), &r);
        return r;
    }
    // Whether the screen shows a dark pixel at the centre of module (mx, my) of the bitmap.
    bool DarkOnScreen(const PixelRect& symbol, int side, int mx, int my) {
        POINT at{symbol.X + (2 * mx + 1) * symbol.Width / (2 * side),
                 symbol.Y + (2 * my + 1) * symbol.Height / (2 * side)};
        const HDC dc = GetDC(form_.Handle());
        const COLORREF colour = GetPixel(dc, at.x, at.y);
        ReleaseDC(form_.Handle(), dc);
        return GetRValue(colour) < 64 && GetGValue(colour) < 64 && GetBValue(colour) < 64;
    }

    Win32UiSync sync_;
    TQrCodeForm form_{sync_, [] { return std::string(kUrl); }, nullptr};
};

TEST_F(QrCodeFormTest, ShownAtTheWorkAreaCornerWithTheUrlAndAScaledSharpSymbol) {
    form_.SetOuterGeometry(260, 330, 5, 5);
    form_.ShowForm();
    ASSERT_TRUE(form_.Visible());
    const QrBitmap bitmap = MakeQrBitmap(kUrl);
    // Wine maps and paints the window through the X server: wait for the first finder's core.
    test::PumpMessagesUntil([&] {
        const auto shown = form_.SymbolRect();
        return shown && DarkOnScreen(*shown, bitmap.Width, kQrQuietZone + 3, kQrQuietZone + 3);
    });
    EXPECT_NE(GetWindowLongW(form_.Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    const RECT work = WorkArea();
    const RECT outer = Outer();
    EXPECT_EQ(outer.right, work.right);
    EXPECT_EQ(outer.bottom, work.bottom);
    EXPECT_EQ(outer.right - outer.left, 260);
    EXPECT_EQ(outer.bottom - outer.top, 330);
    EXPECT_EQ(form_.EditText(), L"http://192.168.1.5:8080/");

    // The symbol fills the paint box's shorter side, centred along the longer one.
    RECT client{};
    GetClientRect(form_.Handle(), &client);
    const PixelRect box = LayoutQrForm(client.right, client.bottom).PaintBox;
    const auto symbol = form_.SymbolRect();
    ASSERT_TRUE(symbol.has_value());
    const auto expected = QrDrawRect(box.Width, box.Height, bitmap.Width, bitmap.Height);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(symbol->X, box.X + expected->X);
    EXPECT_EQ(symbol->Y, box.Y + expected->Y);
    EXPECT_EQ(symbol->Width, std::min(box.Width, box.Height));

    // On the screen: every module where the bitmap has it, quiet zone and finders included.
    int wrong = 0;
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int x = 0; x < bitmap.Width; ++x) {
            wrong += DarkOnScreen(*symbol, bitmap.Width, x, y) != bitmap.IsDark(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(QrCodeFormTest, RequestFromAnotherThreadResizesAndShowsThenHides) {
    std::atomic<bool> done{false};
    std::thread connection([&] {
        TQrFormSync show;
        show.Visible = true;
        show.Width = 240;
        show.Height = 280;
        show.Top = 1;
        show.Left = 1;
        form_.Apply(show);
        done = true;
    });
    ASSERT_TRUE(test::PumpMessagesUntil([&] { return done.load(); }));
    connection.join();
    EXPECT_TRUE(form_.Visible());
    const QrGeometry geometry = form_.CurrentGeometry();
    EXPECT_EQ(geometry.Width, 240);
    EXPECT_EQ(geometry.Height, 280);
    EXPECT_EQ(geometry.Left + geometry.Width, WorkArea().right);
    EXPECT_EQ(geometry.Top + geometry.Height, WorkArea().bottom);

    done = false;
    std::thread closer([&] {
        form_.CloseIfVisible();
        done = true;
    });
    ASSERT_TRUE(test::PumpMessagesUntil([&] { return done.load(); }));
    closer.join();
    EXPECT_FALSE(form_.Visible());
}

TEST(Win32UiSync, AfterShutdownCallsFromOtherThreadsReturnWithoutRunning) {
    Win32UiSync sync;
    bool ran = false;
    sync.BeginShutdown();
    bool result = true;
    std::thread caller([&] { result = sync.Call([&] { ran = true; }); });
    caller.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velquor
