#include "ui/win32/qr_code_form_win32.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "common/cmdline.h"
#include "platform/win32/wide_text.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/win32/ui_sync_win32.h"

namespace velquor {
namespace {

constexpr wchar_t kClassName[] = L"VelquorQrCodeForm";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kCopyButtonId = 101;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

std::optional<int> WholeNumberOption(std::string_view name) {
    // Absent or not a whole number: the two defaults disagree.
    const std::int32_t a = GetCmdLineInt(name, 0);
    return a == GetCmdLineInt(name, 1) ? std::optional<int>(a) : std::nullopt;
}

void Place(HWND window, const PixelRect& r) {
    MoveWindow(window, r.X, r.Y, r.Width, r.Height, TRUE);
}

PixelRect ToPixelRect(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The work area of the monitor at the point, else of the primary monitor.
PixelRect WorkAreaAt(int x, int y) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        return ToPixelRect(info.rcWork);
    }
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return ToPixelRect(work);
}

}  // namespace

TQrCodeForm::TQrCodeForm(Win32UiSync& sync, UrlSource getUrl, HWND owner)
    : sync_(sync), getUrl_(std::move(getUrl)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassW(&windowClass);

    RECT outer{0, 0, kQrClientWidth, kQrClientHeight};
    AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    window_ =
        CreateWindowExW(kExStyle, kClassName, L"Velquor", kStyle, 0, 0, outer.right - outer.left,
                        outer.bottom - outer.top, owner, nullptr, instance, this);
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 10, 10,
                            window_, nullptr, instance, nullptr);
    copyButton_ = CreateWindowExW(
        0, L"BUTTON", L"\u29C9", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCopyButtonId)), instance, nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(copyButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    Layout();

    RECT r{};
    GetWindowRect(window_, &r);
    SetOuterGeometry(WholeNumberOption("/qrwidth").value_or(r.right - r.left),
                     WholeNumberOption("/qrheight").value_or(r.bottom - r.top),
                     WholeNumberOption("/qrtop").value_or(r.top),
                     WholeNumberOption("/qrleft").value_or(r.left));
}

TQrCodeForm::~TQrCodeForm() {
    DestroyWindow(window_);
}

LRESULT CALLBACK TQrCodeForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TQrCodeForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Handle(message, wParam, lParam);
}

LRESULT TQrCodeForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            PublishGeometry();
            InvalidateRect(window_, nullptr, TRUE);
            return 0;
        case WM_MOVE:
            PublishGeometry();
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                RefreshUrl();
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCopyButtonId) {
                CopyToClipboard();
            }
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void TQrCodeForm::Layout() {
    RECT client{};
    GetClientRect(window_, &client);
    const QrFormLayout layout = LayoutQrForm(client.right, client.bottom);
    Place(edit_, layout.Edit);
    Place(copyButton_, layout.CopyButton);
}

std::optional<PixelRect> TQrCodeForm::SymbolRect() const {
    RECT client{};
    GetClientRect(window_, &client);
    const PixelRect box = LayoutQrForm(client.right, client.bottom).PaintBox;
    const std::optional<PixelRect> inBox =
        QrDrawRect(box.Width, box.Height, bitmap_.Width, bitmap_.Height);
    if (!inBox) {
        return std::nullopt;
    }
    return PixelRect{box.X + inBox->X, box.Y + inBox->Y, inBox->Width, inBox->Height};
}

void TQrCodeForm::Paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    RECT client{};
    GetClientRect(window_, &client);
    const PixelRect box = LayoutQrForm(client.right, client.bottom).PaintBox;
    const RECT boxRect{box.X, box.Y, box.X + box.Width, box.Y + box.Height};
    FillRect(dc, &boxRect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (const std::optional<PixelRect> target = SymbolRect()) {
        // One pixel per module in a memory bitmap, stretched without smoothing: every module
        // stays a sharp square.
        const HDC memory = CreateCompatibleDC(dc);
        const HBITMAP pixels = CreateCompatibleBitmap(dc, bitmap_.Width, bitmap_.Height);
        const HGDIOBJ previous = SelectObject(memory, pixels);
        for (int y = 0; y < bitmap_.Height; ++y) {
            for (int x = 0; x < bitmap_.Width; ++x) {
                SetPixelV(memory, x, y, bitmap_.IsDark(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255));
            }
        }
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, target->X, target->Y, target->Width, target->Height, memory, 0, 0,
                   bitmap_.Width, bitmap_.Height, SRCCOPY);
        SelectObject(memory, previous);
        DeleteObject(pixels);
        DeleteDC(memory);
    }
    EndPaint(window_, &paint);
}

void TQrCodeForm::PlaceAtCorner() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    RECT outer{};
    GetWindowRect(window_, &outer);
    const PixelRect area = ToPixelRect(work);
    // A size fitted to another monitor's work area may not fit this one's.
    const PixelRect placed = FitInWorkArea(
        area, PlaceAtWorkAreaCorner(area, outer.right - outer.left, outer.bottom - outer.top));
    SetWindowPos(window_, nullptr, placed.X, placed.Y, placed.Width, placed.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TQrCodeForm::ShowForm() {
    if (Visible()) {
        SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(window_);
        return;
    }
    // Every show lands in the corner with a fresh URL; a place from the options or a request
    // does not survive it.
    PlaceAtCorner();
    RefreshUrl();
    ShowWindow(window_, SW_SHOWNA);
    SetTimer(window_, kRefreshTimer, kQrRefreshIntervalMs, nullptr);
    PublishGeometry();
}

void TQrCodeForm::Close() {
    KillTimer(window_, kRefreshTimer);
    ShowWindow(window_, SW_HIDE);
    PublishGeometry();
}

void TQrCodeForm::RefreshUrl() {
    std::string url;
    try {
        url = getUrl_();
    } catch (const std::exception&) {
        // The address list failed this time; the text stays and the next tick asks again.
        return;
    }
    const auto text = RefreshedEditText(url, Utf8FromWide(EditText()));
    if (!text) {
        return;
    }
    SetWindowTextW(edit_, WideFromUtf8(*text).c_str());
    MakeQrCode(*text);
}

std::wstring TQrCodeForm::EditText() const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    const int length = GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

void TQrCodeForm::MakeQrCode(const std::string& text) {
    try {
        bitmap_ = MakeQrBitmap(text);
    } catch (const std::length_error&) {
        bitmap_ = QrBitmap{};  // too long for any symbol: the box shows white
    }
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
}

void TQrCodeForm::CopyToClipboard() {
    const std::wstring text = EditText();
    if (!OpenClipboard(window_)) {
        return;
    }
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* data = GlobalLock(memory)) {
            std::memcpy(data, text.c_str(), bytes);
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
                GlobalFree(memory);
            }
        }
    }
    CloseClipboard();
}

void TQrCodeForm::SetOuterGeometry(int width, int height, int top, int left) {
    const PixelRect outer = FitInWorkArea(WorkAreaAt(left, top), {left, top, width, height});
    SetWindowPos(window_, nullptr, outer.X, outer.Y, outer.Width, outer.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    PublishGeometry();
}

void TQrCodeForm::ApplyOnUiThread(const TQrFormSync& request) {
    if (Visible()) {
        Close();
    }
    if (request.Visible) {
        SetOuterGeometry(request.Width, request.Height, request.Top, request.Left);
        ShowForm();
    }
}

void TQrCodeForm::PublishGeometry() {
    RECT r{};
    GetWindowRect(window_, &r);
    width_.store(r.right - r.left);
    height_.store(r.bottom - r.top);
    top_.store(r.top);
    left_.store(r.left);
}

QrGeometry TQrCodeForm::CurrentGeometry() const {
    return QrGeometry{width_.load(), height_.load(), top_.load(), left_.load()};
}

void TQrCodeForm::Apply(const TQrFormSync& request) {
    sync_.Call([&] { ApplyOnUiThread(request); });
}

void TQrCodeForm::CloseIfVisible() {
    sync_.Call([this] {
        if (Visible()) {
            Close();
        }
    });
}

}  // namespace velquor
