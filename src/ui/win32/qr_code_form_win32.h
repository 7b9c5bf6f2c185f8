#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/logic/qr_window_controller.h"
#include "ui/logic/qr_window_logic.h"
#include "ui/win32/window_class.h"

namespace velquor {

// The QR window's widgets on Win32: a resizable tool window with the URL as text and as QR
// code. What it does is the controller's, which reaches the widgets through the view this form
// is to it; connection threads reach it through the synchronised call.
class TQrCodeForm final : private IQrFormView, public QrWindowController {
public:
    // Reads "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" (outer sizes, frame included).
    TQrCodeForm(UiCallQueue& sync, UrlSource getUrl, HWND owner);
    ~TQrCodeForm() override;
    TQrCodeForm(const TQrCodeForm&) = delete;
    TQrCodeForm& operator=(const TQrCodeForm&) = delete;

    HWND Handle() const { return window_; }
    bool Visible() const { return IsWindowVisible(window_) != FALSE; }
    std::string EditText() const override;

    // Where the symbol is drawn in client coordinates; nothing before there is one.
    std::optional<PixelRect> SymbolRect() const;

private:
    // IQrFormView, over the window and its controls.
    bool IsVisible() const override;
    void ShowWindow() override;
    void HideWindow() override;
    void BringToFront() override;
    PixelRect OuterRect() const override;
    bool HasFrame() const override;
    void SetOuterRect(const PixelRect& outer) override;
    std::optional<PixelRect> WorkAreaAt(int x, int y) const override;
    std::optional<PixelRect> PrimaryWorkArea() const override;
    void SetEditText(const std::string& text) override;
    void SetLocalUrlText(const std::string& text) override;
    void ShowSymbol(const QrBitmap& bitmap) override;
    void StartRefreshTimer(int intervalMs) override;
    void StopRefreshTimer() override;

    friend class WindowClass<TQrCodeForm>;

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // The controls' places in the client area as it stands, the .local line's included.
    QrFormLayout CurrentLayout() const;
    void Layout();
    void Paint();
    void SpeedButton1Click();

    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND copyButton_ = nullptr;
    HWND localEdit_ = nullptr;
    std::string localText_;
    HFONT font_ = nullptr;
    HBITMAP copyGlyph_ = nullptr;
};

// The copy button's picture from the program's resources, its magenta background turned into
// the button face's colour; null when the module carries none.
HBITMAP LoadCopyGlyph();

}  // namespace velquor
