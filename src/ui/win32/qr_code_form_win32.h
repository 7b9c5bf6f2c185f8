#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/qr_window.h"
#include "ui/logic/paint_box.h"
#include "ui/logic/qr_bitmap.h"

namespace velquor {

class Win32UiSync;

// The small tool window with the URL as text and as QR code, at the work area's bottom-right
// corner. It is also the QR window control of request handling: those calls come from
// connection threads and reach the UI thread through the synchronised call.
class TQrCodeForm final : public IQrWindowControl {
public:
    using UrlSource = std::function<std::string()>;

    // Reads "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" (outer sizes, frame included).
    TQrCodeForm(Win32UiSync& sync, UrlSource getUrl, HWND owner);
    ~TQrCodeForm() override;
    TQrCodeForm(const TQrCodeForm&) = delete;
    TQrCodeForm& operator=(const TQrCodeForm&) = delete;

    HWND Handle() const { return window_; }
    bool Visible() const { return IsWindowVisible(window_) != FALSE; }

    // Hidden: becomes visible, placed in the corner and refreshed. Visible: comes to the front.
    void ShowForm();
    void Close();
    void RefreshUrl();
    void ApplyOnUiThread(const TQrFormSync& request);
    void SetOuterGeometry(int width, int height, int top, int left);

    QrGeometry CurrentGeometry() const override;
    void Apply(const TQrFormSync& request) override;
    void CloseIfVisible() override;

    // Where the symbol is drawn in client coordinates; nothing before there is one.
    std::optional<PixelRect> SymbolRect() const;
    std::wstring EditText() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Layout();
    void Paint();
    void PlaceAtCorner();
    void PublishGeometry();
    void MakeQrCode(const std::string& text);
    void CopyToClipboard();

    Win32UiSync& sync_;
    UrlSource getUrl_;
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND copyButton_ = nullptr;
    HFONT font_ = nullptr;
    QrBitmap bitmap_;

    std::atomic<std::int32_t> width_{0};
    std::atomic<std::int32_t> height_{0};
    std::atomic<std::int32_t> top_{0};
    std::atomic<std::int32_t> left_{0};
};

}  // namespace velquor
