#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/logic/qr_form_view.h"
#include "ui/logic/qr_window_controller.h"

namespace velquor {

// The QR window's widgets on Win32: a resizable tool window with the URL as text and as QR
// code. What it does is the controller's; connection threads reach it through the synchronised
// call.
class TQrCodeForm final : public QrWindowController {
public:
    // Reads "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" (outer sizes, frame included).
    TQrCodeForm(UiCallQueue& sync, UrlSource getUrl, HWND owner);
    ~TQrCodeForm() override;
    TQrCodeForm(const TQrCodeForm&) = delete;
    TQrCodeForm& operator=(const TQrCodeForm&) = delete;

    HWND Handle() const { return window_; }
    bool Visible() const { return IsWindowVisible(window_) != FALSE; }
    std::string EditText() const;

    // Where the symbol is drawn in client coordinates; nothing before there is one.
    std::optional<PixelRect> SymbolRect() const;

private:
    friend class QrFormView;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void Layout();
    void Paint();
    void SpeedButton1Click();

    // The controller, a base, keeps a reference to it before it is made; it calls it only once
    // this form's constructor runs.
    QrFormView formView_{*this};
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND copyButton_ = nullptr;
    HFONT font_ = nullptr;
    HBITMAP copyGlyph_ = nullptr;
};

// The copy button's picture from the program's resources, its magenta background turned into
// the button face's colour; null when the module carries none.
HBITMAP LoadCopyGlyph();

}  // namespace velquor
