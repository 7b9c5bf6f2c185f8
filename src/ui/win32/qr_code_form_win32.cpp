/*
 * Puts the QR window on the screen for its controller: a tool window with a read-only URL edit, a
 * copy button, an optional second text line and the symbol itself. The window procedure turns
 * sizing, painting, timer and button messages into calls of the controller or of the form's own
 * methods, and the controller answers through the view methods below. Control places are not
 * stored but worked out from the client area whenever they are needed, so layout, painting and
 * SymbolRect agree. The window and its controls must exist before the controller is asked to do
 * anything with them.
 */
#include "ui/win32/qr_code_form_win32.h"

#include <cstring>
#include <vector>

#include "platform/win32/wide_text.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/win32/resource_ids.h"

namespace velquor {
namespace {

constexpr wchar_t kClassName[] = L"VelquorQrCodeForm";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kCopyButtonId = 101;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW;

void Place(HWND window, const PixelRect& r) {
    MoveWindow(window, r.X, r.Y, r.Width, r.Height, TRUE);
}

PixelRect ToPixelRect(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

// Recolours the picture in place through its pixel memory, which is why it is loaded as a DIB
// section. The caller owns the returned bitmap and must delete it.
HBITMAP LoadCopyGlyph() {
    const auto glyph = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                       MAKEINTRESOURCEW(VELQUOR_BITMAP_COPY),
                                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (glyph == nullptr) {
        return nullptr;
    }
    BITMAP info{};
    GetObjectW(glyph, sizeof info, &info);
    // The loop below compares three whole bytes per pixel, so a picture of another depth is
    // returned with its colours as they are.
    if (info.bmBitsPixel != 24 && info.bmBitsPixel != 32) {
        return glyph;
    }
    // Magenta shows as transparent: the button's face shows through.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const int bytesPerPixel = info.bmBitsPixel / 8;
    auto* bits = static_cast<unsigned char*>(info.bmBits);
    for (int y = 0; y < info.bmHeight; ++y) {
        // Rows are stepped by their stored width, which includes padding: five pixels of 24 bits
        // take 15 bytes, but the row takes 16.
        unsigned char* row = bits + static_cast<std::ptrdiff_t>(y) * info.bmWidthBytes;
        for (int x = 0; x < info.bmWidth; ++x) {
            unsigned char* pixel = row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
            // Device-independent pixels are stored blue, green, red.
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255) {
                pixel[0] = GetBValue(face);
                pixel[1] = GetGValue(face);
                pixel[2] = GetRValue(face);
            }
        }
    }
    return glyph;
}

// Hands itself to the controller as its view, then builds the window, the controls and their font
// and picture.
TQrCodeForm::TQrCodeForm(UiCallQueue& sync, UrlSource getUrl, HWND owner)
    : QrWindowController(*this, sync, std::move(getUrl)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowClass<TQrCodeForm>::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassW(&windowClass);

    // The constants give the client size; the rectangle is grown by the frame so that the client
    // area comes out at that size. Its left and top turn negative, hence the subtractions below.
    RECT outer{0, 0, kQrClientWidth, kQrClientHeight};
    AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    window_ =
        CreateWindowExW(kExStyle, kClassName, L"Velquor", kStyle, 0, 0, outer.right - outer.left,
                        outer.bottom - outer.top, owner, nullptr, instance, this);
    // Tahoma, 8 points at 96 pixels per inch.
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    // The controls start at a dummy size of 10 by 10; Layout gives them their real places.
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 10, 10,
                            window_, nullptr, instance, nullptr);
    // For a child window the menu argument carries the control's number, which comes back in
    // WM_COMMAND.
    copyButton_ = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_BITMAP, 0, 0, 10, 10, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCopyButtonId)), instance, nullptr);
    // Borderless and read-only: selectable text that scrolls when the URL is wider.
    localEdit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 10,
                                 10, window_, nullptr, instance, nullptr);
    SendMessageW(localEdit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    copyGlyph_ = LoadCopyGlyph();
    SendMessageW(copyButton_, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(copyGlyph_));
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Comes after all three controls are created, since it moves each of them.
    Layout();
    ReadSizeOptions();
}

// The window goes first and takes its child controls with it, so the font and the picture are no
// longer in use when they are deleted.
TQrCodeForm::~TQrCodeForm() {
    DestroyWindow(window_);
    DeleteObject(font_);
    if (copyGlyph_ != nullptr) {
        DeleteObject(copyGlyph_);
    }
}

LRESULT TQrCodeForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            PublishGeometry();
            // The panel and the symbol depend on the client size, so the whole area is redrawn,
            // not just the part uncovered.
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
                Timer1Timer();
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCopyButtonId) {
                SpeedButton1Click();
            }
            return 0;
        case WM_CLOSE:
            // Not passed on to DefWindowProcW, which would destroy the window; the form needs its
            // handle until the destructor.
            CloseForm();
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// The second line gets room only while its text is not empty, so localText_ must be up to date
// before this is called.
QrFormLayout TQrCodeForm::CurrentLayout() const {
    RECT client{};
    GetClientRect(window_, &client);
    return LayoutQrForm(client.right, client.bottom, !localText_.empty());
}

void TQrCodeForm::Layout() {
    const QrFormLayout layout = CurrentLayout();
    Place(edit_, layout.Edit);
    Place(copyButton_, layout.CopyButton);
    Place(localEdit_, layout.LocalLine);
}

void TQrCodeForm::SetLocalUrlText(const std::string& text) {
    if (text == localText_) {
        return;
    }
    // Stored before Layout runs, because CurrentLayout decides by it whether the line takes up
    // space.
    localText_ = text;
    SetWindowTextW(localEdit_, WideFromUtf8(text).c_str());
    ::ShowWindow(localEdit_, text.empty() ? SW_HIDE : SW_SHOW);
    Layout();
    InvalidateRect(window_, nullptr, TRUE);
}

// QrDrawRect answers relative to the paint box, so the box's origin is added: a box at X 8 with
// the symbol at 5 inside it gives 13.
std::optional<PixelRect> TQrCodeForm::SymbolRect() const {
    const PixelRect box = CurrentLayout().PaintBox;
    const QrBitmap& bitmap = Symbol();
    const std::optional<PixelRect> inBox =
        QrDrawRect(box.Width, box.Height, bitmap.Width, bitmap.Height);
    if (!inBox) {
        return std::nullopt;
    }
    return PixelRect{box.X + inBox->X, box.Y + inBox->Y, inBox->Width, inBox->Height};
}

void TQrCodeForm::Paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    const QrFormLayout layout = CurrentLayout();
    // Panel1: the raised outer bevel around the edit and the copy button.
    RECT panel{layout.Panel.X, layout.Panel.Y, layout.Panel.X + layout.Panel.Width,
               layout.Panel.Y + layout.Panel.Height};
    DrawEdge(dc, &panel, BDR_RAISEDOUTER, BF_RECT);
    const PixelRect box = layout.PaintBox;
    const RECT boxRect{box.X, box.Y, box.X + box.Width, box.Y + box.Height};
    // The whole box is whitened first, which also covers the margin around the symbol and the case
    // of no symbol.
    FillRect(dc, &boxRect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const QrBitmap& bitmap = Symbol();
    if (const std::optional<PixelRect> target = SymbolRect()) {
        // One pixel per module in a memory bitmap, stretched without smoothing: every module
        // stays a sharp square.
        const HDC memory = CreateCompatibleDC(dc);
        // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
        // with it would be monochrome too.
        const HBITMAP pixels = CreateCompatibleBitmap(dc, bitmap.Width, bitmap.Height);
        const HGDIOBJ previous = SelectObject(memory, pixels);
        for (int y = 0; y < bitmap.Height; ++y) {
            for (int x = 0; x < bitmap.Width; ++x) {
                SetPixelV(memory, x, y, bitmap.IsDark(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255));
            }
        }
        SetStretchBltMode(dc, COLORONCOLOR);
        // With 29 modules and a target 290 pixels wide, each module becomes 10 pixels wide.
        StretchBlt(dc, target->X, target->Y, target->Width, target->Height, memory, 0, 0,
                   bitmap.Width, bitmap.Height, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one is put back
        // first.
        SelectObject(memory, previous);
        DeleteObject(pixels);
        DeleteDC(memory);
    }
    EndPaint(window_, &paint);
}

bool TQrCodeForm::IsVisible() const {
    return Visible();
}

void TQrCodeForm::ShowWindow() {
    ::ShowWindow(window_, SW_SHOW);
    // Showing alone need not give the window the input focus, so it is also asked to the
    // foreground.
    SetForegroundWindow(window_);
}

void TQrCodeForm::HideWindow() {
    ::ShowWindow(window_, SW_HIDE);
}

void TQrCodeForm::BringToFront() {
    SetForegroundWindow(window_);
    BringWindowToTop(window_);
}

PixelRect TQrCodeForm::OuterRect() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return ToPixelRect(r);
}

bool TQrCodeForm::HasFrame() const {
    // The system frames a window as it creates it.
    return true;
}

// A changed size or position comes back as WM_SIZE or WM_MOVE, so the geometry is published for
// the controller's own moves as well as the user's.
void TQrCodeForm::SetOuterRect(const PixelRect& outer) {
    SetWindowPos(window_, nullptr, outer.X, outer.Y, outer.Width, outer.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A point on no monitor gets the primary monitor's work area.
std::optional<PixelRect> TQrCodeForm::WorkAreaAt(int x, int y) const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        return ToPixelRect(info.rcWork);
    }
    return PrimaryWorkArea();
}

std::optional<PixelRect> TQrCodeForm::PrimaryWorkArea() const {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        // Without a work area the full primary screen stands in, so the result is never empty.
        work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return ToPixelRect(work);
}

std::string TQrCodeForm::EditText() const {
    // One character more than the text, for the terminator GetWindowTextW writes; the resize below
    // drops it again. For "abc" the buffer holds 4 and the result 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    const int length = GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return Utf8FromWide(text);
}

void TQrCodeForm::SetEditText(const std::string& text) {
    SetWindowTextW(edit_, WideFromUtf8(text).c_str());
}

// The argument is unused, so Symbol() must already return the new bitmap when this is called.
void TQrCodeForm::ShowSymbol(const QrBitmap& /*bitmap*/) {
    // Paint draws the controller's bitmap; draw it now.
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
}

void TQrCodeForm::StartRefreshTimer(int intervalMs) {
    // Starting again under the same number replaces the running timer and restarts its interval.
    SetTimer(window_, kRefreshTimer, static_cast<UINT>(intervalMs), nullptr);
}

void TQrCodeForm::StopRefreshTimer() {
    KillTimer(window_, kRefreshTimer);
}

// Copies what the edit shows at this moment. If the clipboard cannot be opened, nothing happens
// and its old content stays.
void TQrCodeForm::SpeedButton1Click() {
    const std::wstring text = WideFromUtf8(EditText());
    if (!OpenClipboard(window_)) {
        return;
    }
    EmptyClipboard();
    // Counts the terminator, which CF_UNICODETEXT needs: 20 characters take 42 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* data = GlobalLock(memory)) {
            std::memcpy(data, text.c_str(), bytes);
            GlobalUnlock(memory);
            // Once accepted, the block belongs to the system and must not be freed here; a refused
            // one is still ours.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
                GlobalFree(memory);
            }
        }
    }
    CloseClipboard();
}

}  // namespace velquor
