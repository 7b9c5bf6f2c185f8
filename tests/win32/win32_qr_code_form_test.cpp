// The Win32 QR window on Wine's desktop: its place in the work area, the symbol's scaling in the
// paint box, and changes that reach it from another thread through the synchronised call.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "http/handler.h"
#include "target_window.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_draw_rect.h"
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
    // An ordinary tool window, brought to the front and activated by the show.
    EXPECT_EQ(GetWindowLongW(form_.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(test::PumpMessagesUntil([&] { return GetForegroundWindow() == form_.Handle(); }));

    const RECT work = WorkArea();
    const RECT outer = Outer();
    EXPECT_EQ(outer.right, work.right);
    EXPECT_EQ(outer.bottom, work.bottom);
    EXPECT_EQ(outer.right - outer.left, 260);
    EXPECT_EQ(outer.bottom - outer.top, 330);
    EXPECT_EQ(form_.EditText(), "http://192.168.1.5:8080/");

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

// The .local URL as selectable text between the panel and the symbol, which keeps the IP URL and
// moves down into the smaller box; the window keeps its size.
TEST_F(QrCodeFormTest, TheLocalUrlShowsUnderTheIpOneAndTheSymbolMakesRoom) {
    TQrCodeForm named{sync_, [] { return std::string(kUrl); }, nullptr};
    named.SetLocalUrlSource([] { return std::string("http://mypc.local:8080/"); });
    named.ShowForm();
    ASSERT_TRUE(named.Visible());
    EXPECT_EQ(named.EditText(), kUrl);

    struct Found {
        HWND window = nullptr;
    } found;
    EnumChildWindows(
        named.Handle(),
        [](HWND child, LPARAM into) -> BOOL {
            wchar_t text[64] = {};
            GetWindowTextW(child, text, 64);
            if (std::wstring(text) == L"http://mypc.local:8080/") {
                reinterpret_cast<Found*>(into)->window = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    ASSERT_NE(found.window, nullptr) << "no control shows the .local URL";
    EXPECT_NE(IsWindowVisible(found.window), FALSE);
    EXPECT_NE(GetWindowLongW(found.window, GWL_STYLE) & ES_READONLY, 0);

    RECT client{};
    GetClientRect(named.Handle(), &client);
    EXPECT_EQ(client.right, kQrClientWidth);
    EXPECT_EQ(client.bottom, kQrClientHeight);
    const QrFormLayout layout = LayoutQrForm(client.right, client.bottom, true);
    RECT line{};
    GetWindowRect(found.window, &line);
    MapWindowPoints(nullptr, named.Handle(), reinterpret_cast<POINT*>(&line), 2);
    EXPECT_EQ(line.left, layout.LocalLine.X);
    EXPECT_EQ(line.top, layout.LocalLine.Y);
    EXPECT_EQ(line.right - line.left, layout.LocalLine.Width);

    const QrBitmap bitmap = MakeQrBitmap(kUrl);
    const auto symbol = named.SymbolRect();
    ASSERT_TRUE(symbol.has_value());
    const auto expected =
        QrDrawRect(layout.PaintBox.Width, layout.PaintBox.Height, bitmap.Width, bitmap.Height);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(symbol->Y, layout.PaintBox.Y + expected->Y);
    EXPECT_EQ(symbol->Width, std::min(layout.PaintBox.Width, layout.PaintBox.Height));
    named.CloseForm();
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

TEST_F(QrCodeFormTest, HugeZeroAndNegativeSizesStayWithinTheWorkArea) {
    // Requests go to the monitor's work area where they ask to be, then the show moves the
    // window into the primary work area's corner: both must hold it.
    const RECT work = WorkArea();
    const TQrFormSync records[] = {
        {INT_MAX, INT_MAX, 0, 0, true},
        {32767, 32767, 10, 10, true},
        {0, 0, 0, 0, true},
        {-5, -300, 0, 0, true},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, true},
        {INT_MAX, 300, INT_MAX, INT_MAX, true},
        {260, 300, -5000, 90000, true},
    };
    for (const TQrFormSync& record : records) {
        SCOPED_TRACE(std::to_string(record.Width) + "x" + std::to_string(record.Height) + " at " +
                     std::to_string(record.Left) + "," + std::to_string(record.Top));
        std::atomic<bool> done{false};
        std::thread connection([&] {
            form_.Apply(record);
            done = true;
        });
        ASSERT_TRUE(test::PumpMessagesUntil([&] { return done.load(); }));
        connection.join();
        ASSERT_TRUE(form_.Visible());
        const RECT outer = Outer();
        EXPECT_GE(outer.left, work.left);
        EXPECT_GE(outer.top, work.top);
        EXPECT_LE(outer.right, work.right);
        EXPECT_LE(outer.bottom, work.bottom);
        EXPECT_GE(outer.right - outer.left, 1);
        EXPECT_GE(outer.bottom - outer.top, 1);
        const QrGeometry published = form_.CurrentGeometry();
        EXPECT_EQ(published.Width, outer.right - outer.left);
        EXPECT_EQ(published.Height, outer.bottom - outer.top);
    }
    // The huge width of the last but one request was cut to the work area's.
    form_.Apply({INT_MAX, 300, 0, 0, true});
    EXPECT_EQ(Outer().right - Outer().left, work.right - work.left);
    EXPECT_EQ(Outer().bottom - Outer().top, 300);
}

// What a busy UI thread does to a caller is the shared queue's (UiCallQueue's tests); here only
// the Win32 hooks: after shutdown no caller waits for the message loop.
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
