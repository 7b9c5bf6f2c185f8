// The Win32 front end's windows on Wine's desktop: the log's memo, the tray icon's messages,
// the centred message box and the copy button.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "target_window.h"
#include "ui/win32/hide_form_win32.h"
#include "ui/win32/message_dlg_win32.h"
#include "ui/win32/qr_code_form_win32.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {
namespace {

// Gives the first child of that class in Z order, or null if there is none, so the tests can tell
// children apart only as long as their classes differ.
HWND ChildOfClass(HWND parent, const wchar_t* className) {
    return FindWindowExW(parent, nullptr, className, nullptr);
}

// EM_GETLINE takes the buffer's size from its first character and writes no terminating NUL. The
// returned length therefore decides where the text ends.
std::wstring LineOf(HWND edit, int index) {
    wchar_t buffer[256] = {};
    buffer[0] = static_cast<wchar_t>(255);
    const auto length = SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, static_cast<std::size_t>(length));
}

TEST(Win32HideForm, ALogOfTwoThousandLinesArrivesWhole) {
    Win32UiSync sync;
    THideForm form(sync, "192.168.1.5", true, nullptr, {});
    constexpr int kLines = 2000;
    for (int i = 0; i < kLines; ++i) {
        form.WriteLog("Get(200) /move.api x=" + std::to_string(i) + ",y=-4");
    }
    const HWND memo = ChildOfClass(form.Handle(), L"EDIT");
    ASSERT_NE(memo, nullptr);
    // An edit control counts an empty last line after a final line break, so exactly 2000 means
    // that the text ends with the last message and not with a break.
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), kLines);
    const std::wstring last = LineOf(memo, kLines - 1);
    EXPECT_NE(last.find(L" Get(200) /move.api x=1999,y=-4"), std::wstring::npos);
    // A log line is 24 characters longer than its message, and the space searched for above is one
    // of them. A change to what stands before the message changes this number.
    EXPECT_EQ(last.size(), 24 + std::wstring(L"Get(200) /move.api x=1999,y=-4").size());
}

TEST(Win32HideForm, MainWindowAsDesigned) {
    Win32UiSync sync;
    THideForm form(sync, "", true, nullptr, {});
    RECT client{};
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, 579);
    EXPECT_EQ(client.bottom, 246);
    const HWND checkBox = ChildOfClass(form.Handle(), L"BUTTON");
    const HWND panel = ChildOfClass(form.Handle(), L"STATIC");
    const HWND memo = ChildOfClass(form.Handle(), L"EDIT");
    ASSERT_NE(checkBox, nullptr);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(memo, nullptr);
    // GetWindowRect answers in screen coordinates. Mapping from a null window to the form turns
    // them into client coordinates, and the count of 2 treats the rectangle as its two corner
    // points.
    const auto placeOf = [&](HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    // The check box is compared as left, top, width and height, the panel and the memo below as
    // four edges.
    const RECT box = placeOf(checkBox);
    EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right - box.left, box.bottom - box.top}),
              (std::vector<LONG>{16, 10, 97, 17}));
    const RECT panelPlace = placeOf(panel);
    EXPECT_EQ(
        (std::vector<LONG>{panelPlace.left, panelPlace.top, panelPlace.right, panelPlace.bottom}),
        (std::vector<LONG>{0, 0, 579, 35}));
    // The memo starts where the panel ends, at 35, and reaches the client area's far corner at
    // 579, 246, so the two fill the window without a gap.
    const RECT memoPlace = placeOf(memo);
    EXPECT_EQ((std::vector<LONG>{memoPlace.left, memoPlace.top, memoPlace.right, memoPlace.bottom}),
              (std::vector<LONG>{0, 35, 579, 246}));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"Tahoma");
    // A negative height asks for the height of the characters without the internal leading. 8
    // points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(font.lfHeight, -11);
}

TEST(Win32HideForm, TheTrayIconActsWhenTheLeftButtonIsReleased) {
    Win32UiSync sync;
    int shown = 0;
    THideForm form(sync, "", false, nullptr, {[&] { ++shown; }, {}, {}, {}, {}, {}});
    // The count is a running total over all steps, not the calls made by one step. A double
    // click's second press adds nothing, but the release after it does, which makes 2.
    const struct {
        UINT mouse;
        int shownAfter;
    } steps[] = {
        {WM_LBUTTONDOWN, 0},   {WM_MOUSEMOVE, 0}, {WM_LBUTTONUP, 1},
        {WM_LBUTTONDBLCLK, 1}, {WM_LBUTTONUP, 2}, {WM_RBUTTONDOWN, 2},
    };
    for (const auto& step : steps) {
        // SendMessageW returns once the window procedure has handled the message, so the counter
        // can be read right away.
        SendMessageW(form.Handle(), THideForm::kTrayMessage, 1, static_cast<LPARAM>(step.mouse));
        EXPECT_EQ(shown, step.shownAfter) << "mouse message " << step.mouse;
    }
}

// The tray menu as it stands while open: each item's text with its state, "-" for a separator.
// Then a key chooses an item by its mnemonic, or Escape closes the menu.
struct MenuSeen {
    std::vector<std::wstring> items;
    wchar_t mnemonic = 0;  // 0: Escape
};
// A timer callback gets no pointer of its own, so this carries the test's record to it. It must be
// set before the timer starts, and it points to a local of the test, valid only for one case.
MenuSeen* gMenuSeen = nullptr;

// Runs from the message loop of the open menu while the test itself waits in SendMessageW. It
// notes the items and then queues the key that ends the menu, without which the test would not go
// on.
void CALLBACK ReadTheMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    // "#32768" is the system's window class for popup menus.
    const HWND menuWindow = FindWindowW(L"#32768", nullptr);
    if (menuWindow == nullptr || !IsWindowVisible(menuWindow)) {
        return;  // not up yet: the timer comes again
    }
    // Stopped before reading, as a further tick while the menu is still up would add all items a
    // second time.
    KillTimer(nullptr, timer);
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        // Made anew for each item because the call overwrites cch with the length of the text it
        // found, which would be too small a buffer size for the next item.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            gMenuSeen->items.push_back(L"-");  // greyed by nature
            continue;
        }
        std::wstring item = text;
        if ((info.fState & MFS_CHECKED) != 0) {
            item += L" [checked]";
        }
        if ((info.fState & MFS_GRAYED) != 0) {
            item += L" [greyed]";
        }
        gMenuSeen->items.push_back(item);
    }
    // The key is posted, not sent, so the menu's own loop takes it from the queue after this
    // callback has returned.
    if (gMenuSeen->mnemonic == 0) {
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
        PostMessageW(menuWindow, WM_CHAR, gMenuSeen->mnemonic, 0);
    }
}

// The menu shows the pairing items as the session last told; their choices reach the handlers.
TEST(Win32HideForm, TheTrayMenuShowsThePairingItemsAndPassesTheirChoicesOn) {
    Win32UiSync sync;
    int toggles = 0;
    int newKeys = 0;
    THideForm form(sync, "", false, nullptr,
                   {{}, {}, {}, {}, [&] { ++toggles; }, [&] { ++newKeys; }});
    // Only the two pairing items vary. The rest of the menu must stay the same in each case, in
    // this order.
    const auto items = [](const wchar_t* require, const wchar_t* newKey) {
        return std::vector<std::wstring>{L"&URL...", L"-",         require, newKey,
                                         L"-",       L"&About...", L"&Exit"};
    };
    // Both counts are running totals over the cases: "on" picks the new key, so toggles stays at 1
    // while newKeys goes to 1, and the last case brings toggles to 2.
    const struct {
        const char* what;
        PairingMenuState state;
        wchar_t mnemonic;
        std::vector<std::wstring> items;
        int toggles;
        int newKeys;
    } cases[] = {
        {"no pairing",
         {},
         0,
         items(L"Require &pairing key [greyed]", L"&New pairing key [greyed]"),
         0,
         0},
        {"off",
         {true, false, false},
         L'p',
         items(L"Require &pairing key", L"&New pairing key [greyed]"),
         1,
         0},
        {"on",
         {true, true, true},
         L'n',
         items(L"Require &pairing key [checked]", L"&New pairing key"),
         1,
         1},
        {"on, turned off",
         {true, true, true},
         L'p',
         items(L"Require &pairing key [checked]", L"&New pairing key"),
         2,
         1},
    };
    for (const auto& c : cases) {
        form.ShowPairingItems(c.state);
        MenuSeen seen;
        seen.mnemonic = c.mnemonic;
        gMenuSeen = &seen;
        // With no window the system ignores the given id and makes its own. The callback learns it
        // from its timer parameter and can so stop the right timer.
        SetTimer(nullptr, 0, 10, ReadTheMenu);
        // Nothing pumps messages between this call and the checks, so the menu must be closed and
        // the choice handed to its handler by the time it returns.
        SendMessageW(form.Handle(), THideForm::kTrayMessage, 1, WM_RBUTTONUP);
        gMenuSeen = nullptr;
        EXPECT_EQ(seen.items, c.items) << c.what;
        EXPECT_EQ(toggles, c.toggles) << c.what;
        EXPECT_EQ(newKeys, c.newKeys) << c.what;
    }
}

// Where the cursor is while the box is open, and where its OK button's centre is; the box is
// then closed with OK from its own modal loop, once the cursor is on the button or the loop has
// turned often enough for a snap to have happened.
struct BoxSeen {
    int turns = 0;
    POINT cursor{};
    POINT okCentre{};
};
BoxSeen* gBoxSeen = nullptr;
// The timer ticks every 10 ms, so 25 turns give a snap at least about a quarter of a second to
// happen.
constexpr int kTurnsToSettle = 25;

// Runs from the message box's modal loop. Each turn overwrites the cursor and the button's centre,
// so the record ends with the last reading before the box closes.
void CALLBACK CloseTheBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    // Only this thread's windows are searched, so a dialog of another program can't be taken for
    // the box. "#32770" is the system's class for dialogs, and returning FALSE ends the search at
    // the first match.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) {
        return;  // not up yet: the timer comes again
    }
    ++gBoxSeen->turns;
    GetCursorPos(&gBoxSeen->cursor);
    RECT ok{};
    GetWindowRect(GetDlgItem(box, IDOK), &ok);
    // The half is rounded down: a button from 10 to 85 has its centre at 10 + 37 = 47. The
    // comparison with the cursor is exact, so the snap has to round the same way.
    gBoxSeen->okCentre = {ok.left + (ok.right - ok.left) / 2, ok.top + (ok.bottom - ok.top) / 2};
    const bool onOk =
        gBoxSeen->cursor.x == gBoxSeen->okCentre.x && gBoxSeen->cursor.y == gBoxSeen->okCentre.y;
    // A cursor that stays away uses up all the turns, so a late snap would still be noticed in the
    // cases that expect none.
    if (onOk || gBoxSeen->turns >= kTurnsToSettle) {
        KillTimer(nullptr, timer);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
}

TEST(Win32MessageDlgCenter, TheCursorGoesToTheDefaultButtonOnlyOverAnActiveApplicationsWindow) {
    // Wine has no snap setting of its own: the setting is faked, on or off.
    const struct {
        const char* name;
        bool owner;
        bool setting;
        bool snaps;
    } cases[] = {
        {"centred over the owner, setting on", true, true, true},
        {"centred over the owner, setting off", true, false, false},
        {"centred on the screen, setting on", false, true, false},
    };
    test::TargetWindow owner(100, 100, 400, 300);
    // The name of the test ties the snap to an active application's window, so the owner has to be
    // in the foreground before a box opens.
    SetForegroundWindow(owner.Handle());
    ASSERT_TRUE(test::PumpMessagesUntil([&] { return GetForegroundWindow() == owner.Handle(); }));
    for (const auto& c : cases) {
        // Lies outside the owner, which starts at 100, 100, so a cursor that was moved can be told
        // from one that was left alone.
        const POINT away{5, 5};
        SetCursorPos(away.x, away.y);
        // The box of the case before may have taken the foreground, so it is given back to the
        // owner each time.
        SetForegroundWindow(owner.Handle());
        test::PumpMessagesUntil([&] { return GetForegroundWindow() == owner.Handle(); });
        Win32DialogContext context;
        context.snapSetting = [&c] { return std::optional<bool>(c.setting); };
        BoxSeen seen;
        gBoxSeen = &seen;
        // Started before the box opens, because MessageDlgCenter returns only after the box is
        // closed and this timer is what closes it.
        SetTimer(nullptr, 0, 10, CloseTheBox);
        const int result = MessageDlgCenter("Could not start the http server.\r\nport=80",
                                            TMsgDlgType::mtError, ButtonBit(TMsgDlgBtn::mbOK),
                                            c.owner ? owner.Handle() : nullptr, context);
        gBoxSeen = nullptr;
        // 1 is IDOK, the command the timer posted.
        EXPECT_EQ(result, 1) << c.name;
        // Without a turn both points would still be 0, 0 and the snap check would pass with no box
        // ever seen.
        ASSERT_GT(seen.turns, 0) << c.name;
        if (c.snaps) {
            EXPECT_EQ(seen.cursor.x, seen.okCentre.x) << c.name;
            EXPECT_EQ(seen.cursor.y, seen.okCentre.y) << c.name;
        } else {
            EXPECT_EQ(seen.cursor.x, away.x) << c.name;
            EXPECT_EQ(seen.cursor.y, away.y) << c.name;
        }
    }
}

TEST(Win32QrCodeForm, TheCopyButtonShowsTheCopyGlyph) {
    Win32UiSync sync;
    TQrCodeForm form(
        sync, [] { return std::string("http://192.168.1.5/"); }, nullptr);
    const HWND button = ChildOfClass(form.Handle(), L"BUTTON");
    ASSERT_NE(button, nullptr);
    wchar_t caption[8] = {};
    EXPECT_EQ(GetWindowTextW(button, caption, 8), 0) << "a picture, not a text glyph";
    // The button goes on using this bitmap, so the test only looks at it and doesn't delete it.
    const auto glyph =
        reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(glyph, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(glyph, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 16);
    // The pixels of the glyph the Qt front end shows: outline, page, text line, and the
    // background in the button face's colour.
    const HDC dc = CreateCompatibleDC(nullptr);
    // GetPixel reads from a device context, so the bitmap is selected into one in memory.
    const HGDIOBJ previous = SelectObject(dc, glyph);
    // Asked from the system and not written as a fixed colour, because the button face depends on
    // the desktop's colours.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(GetPixel(dc, 0, 0), face);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(64, 96, 160));
    EXPECT_EQ(GetPixel(dc, 15, 15), face);
    // The old object goes back in first, so the button's bitmap is no longer tied to a context
    // when that is deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);
}

}  // namespace
}  // namespace velquor
