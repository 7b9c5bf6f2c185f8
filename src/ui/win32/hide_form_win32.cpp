/*
 * Runs the main window, a panel with the logging check box above a read-only log, and the tray
 * icon with its menu. Window messages arrive in Handle, which turns them into calls on the
 * handlers given at construction; log lines come from the ActivityLog base through AppendLine.
 * Closing only hides the window, after closing a visible QR window, and then calls the closed
 * handler; the menu's exit takes that same path through WM_CLOSE. The destructor is what destroys
 * the window.
 */
#include "ui/win32/hide_form_win32.h"

#include <algorithm>
#include <utility>

#include "common/timestamp.h"
#include "platform/win32/wide_text.h"
#include "ui/win32/qr_code_form_win32.h"

namespace velquor {
namespace {

constexpr wchar_t kClassName[] = L"VelquorHideForm";
constexpr UINT_PTR kStartupTimer = 1;
constexpr int kCheckBoxId = 201;
// The designed window at 96 pixels per inch: client area, panel, check box.
constexpr int kClientWidth = 579;
constexpr int kClientHeight = 246;
constexpr int kPanelHeight = 35;
constexpr RECT kCheckBox{16, 10, 16 + 97, 10 + 17};
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
enum MenuCommand : UINT {
    // Numbering starts at 1 because TrackPopupMenu returns 0 when the user leaves the menu without
    // a choice.
    pop_ShowUrl = 1,
    pop_About,
    pop_Exit1,
    pop_RequirePairing,
    pop_NewPairingKey
};

UINT ItemFlags(bool enabled, bool checked = false) {
    return static_cast<UINT>(MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED) |
                             (checked ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

std::string LocaleTimeSeparator() {
    wchar_t format[80] = {};
    // The separator is taken from the user's whole time format; a colon stands in when the locale
    // gives none.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, format, 80) <= 0) {
        return ":";
    }
    return TimeSeparatorFromTimeFormat(Utf8FromWide(format));
}

THideForm::THideForm(UiCallQueue& sync, const std::string& address, bool debugMode, HWND owner,
                     Handlers handlers)
    : ActivityLog(sync, debugMode, LocaleTimeSeparator(),
                  {[this](const std::string& line) { AppendLine(line); }}),
      handlers_(std::move(handlers)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowClass<THideForm>::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    // A system colour passes as a class brush with 1 added to its index, so that index 0 is not
    // mistaken for no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassW(&windowClass);

    RECT outer{0, 0, kClientWidth, kClientHeight};
    // The designed 579 by 246 is the client area; this grows the rectangle by frame and caption,
    // and left and top turn negative, hence the subtractions below.
    AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
    const std::wstring title = L"Velquor - " + WideFromUtf8(address);
    window_ = CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top, owner, nullptr,
                              instance, this);
    // Tahoma, 8 points at 96 pixels per inch.
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    // The check box is a sibling on top of the panel, not its child, so its WM_COMMAND reaches
    // this window. WS_CLIPSIBLINGS keeps the panel from painting over it.
    panel_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                             kClientWidth, kPanelHeight, window_, nullptr, instance, nullptr);
    checkBox_ = CreateWindowExW(
        0, L"BUTTON", L"&Logging", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
        kCheckBox.left, kCheckBox.top, kCheckBox.right - kCheckBox.left,
        kCheckBox.bottom - kCheckBox.top, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCheckBoxId)), instance, nullptr);
    SetWindowPos(checkBox_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(checkBox_, BM_SETCHECK, BST_CHECKED, 0);
    memo_ = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", L"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
        kPanelHeight, kClientWidth, kClientHeight - kPanelHeight, window_, nullptr, instance,
        nullptr);
    // The edit control stops taking text at about 30,000 characters unless told otherwise;
    // the log has no limit.
    SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
    const auto font = reinterpret_cast<WPARAM>(font_);
    SendMessageW(window_, WM_SETFONT, font, FALSE);
    SendMessageW(checkBox_, WM_SETFONT, font, FALSE);
    SendMessageW(memo_, WM_SETFONT, font, FALSE);
    // BM_SETCHECK sends no WM_COMMAND, so logging is switched on here to agree with the box.
    SetLogging(true);
    Layout();
}

THideForm::~THideForm() {
    if (trayShown_) {
        // Without this the icon would linger in the tray after its window is gone.
        Shell_NotifyIconW(NIM_DELETE, &tray_);
    }
    // Destroying the window takes its child controls with it; the font may be deleted only when no
    // control uses it any more.
    DestroyWindow(window_);
    DeleteObject(font_);
}

LRESULT THideForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCheckBoxId) {
                // An auto check box has already flipped itself when its click arrives, so the
                // state read here is the new one.
                SetLogging(SendMessageW(checkBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
            }
            return 0;
        case WM_TIMER:
            if (wParam == kStartupTimer) {
                // A window timer repeats, so stopping it on the first tick makes it fire once;
                // done before the handler runs, it leaves the handler free to arm the timer again.
                StopStartupTimer();
                if (handlers_.startupTimer) {
                    handlers_.startupTimer();
                }
            }
            return 0;
        case kTrayMessage:
            // The low word of lParam is the mouse message over the icon. Presses and moves fall to
            // the default branch, so the icon acts on release.
            switch (LOWORD(lParam)) {
                case WM_LBUTTONUP:
                    handlers_.showUrl();
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU:
                    ShowTrayMenu();
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CLOSE:
            if (qrForm_ != nullptr) {
                qrForm_->CloseFormIfVisible();
            }
            // The message is not passed on to DefWindowProcW, which would destroy the window; the
            // tray icon and the log go on using it while hidden.
            ShowWindow(window_, SW_HIDE);
            handlers_.closed();
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void THideForm::Layout() {
    RECT client{};
    GetClientRect(window_, &client);
    MoveWindow(panel_, 0, 0, client.right, kPanelHeight, TRUE);
    // A client area lower than the panel, say 20 pixels, would give 20 - 35 = -15, so the height
    // is held at 0.
    MoveWindow(memo_, 0, kPanelHeight, client.right, std::max(0L, client.bottom - kPanelHeight),
               TRUE);
}

void THideForm::ShowTrayIcon() {
    tray_.cbSize = sizeof tray_;
    tray_.hWnd = window_;
    tray_.uID = 1;
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_.uCallbackMessage = kTrayMessage;
    tray_.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (tray_.hIcon == nullptr) {
        tray_.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    }
    lstrcpynW(tray_.szTip, L"Velquor", ARRAYSIZE(tray_.szTip));
    // Stays false when the shell refuses the icon, and the destructor then has nothing to remove.
    // NIM_DELETE finds the icon by the window and id kept in tray_.
    trayShown_ = Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
}

void THideForm::ShowTrayMenu() {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, pop_ShowUrl, L"&URL...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // With pairing unavailable both pairing items are greyed; newKeyEnabled can grey the second
    // one alone.
    AppendMenuW(menu, ItemFlags(pairingItems_.available, pairingItems_.required),
                pop_RequirePairing, L"Require &pairing key");
    AppendMenuW(menu, ItemFlags(pairingItems_.available && pairingItems_.newKeyEnabled),
                pop_NewPairingKey, L"&New pairing key");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, pop_About, L"&About...");
    AppendMenuW(menu, MF_STRING, pop_Exit1, L"&Exit");
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is in the foreground.
    SetForegroundWindow(window_);
    // TPM_RETURNCMD makes the choice the return value instead of a WM_COMMAND, so the chosen
    // handler runs below, after the menu has been destroyed.
    const auto command = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
    DestroyMenu(menu);
    // An empty message makes the window's queue turn once after the menu, the customary step that
    // keeps the next tray menu from vanishing as soon as it opens.
    PostMessageW(window_, WM_NULL, 0, 0);
    switch (command) {
        case pop_ShowUrl:
            handlers_.showUrl();
            break;
        case pop_About:
            handlers_.about();
            break;
        case pop_Exit1:
            pop_Exit1Click();
            break;
        case pop_RequirePairing:
            if (handlers_.requirePairing) {
                handlers_.requirePairing();
            }
            break;
        case pop_NewPairingKey:
            if (handlers_.newPairingKey) {
                handlers_.newPairingKey();
            }
            break;
        default:
            break;
    }
}

void THideForm::Show() {
    ShowWindow(window_, SW_SHOW);
}

void THideForm::pop_Exit1Click() {
    // Sent rather than posted, so the window is hidden and the closed handler has run when this
    // returns.
    SendMessageW(window_, WM_CLOSE, 0, 0);
}

void THideForm::ArmStartupTimer(int intervalMs) {
    // Another SetTimer with the same id would start the interval afresh, so calls while the timer
    // is armed change nothing.
    if (!startupTimerArmed_) {
        startupTimerArmed_ = true;
        SetTimer(window_, kStartupTimer, static_cast<UINT>(intervalMs), nullptr);
    }
}

void THideForm::StopStartupTimer() {
    startupTimerArmed_ = false;
    KillTimer(window_, kStartupTimer);
}

void THideForm::AppendLine(const std::string& line) {
    const int end = GetWindowTextLengthW(memo_);
    // An empty selection at the very end turns the replacement below into an append, wherever the
    // user had put the caret or a selection.
    SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    // The break goes before each line but the first, so the log has no empty last line: "a" and
    // then "b" give "a", CR LF, "b".
    const std::wstring text = (end > 0 ? L"\r\n" : L"") + WideFromUtf8(line);
    SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace velquor
