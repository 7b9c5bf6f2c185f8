#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/qr_window.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/logic/qr_draw_rect.h"
#include "ui/logic/ui_call_queue.h"

namespace velquor {

// What the QR window's controller needs of the toolkit's window: widgets and geometry, nothing
// that decides. Sizes and places are outer ones, frame and title bar included. Everything here
// is called on the UI thread.
class IQrFormView {
public:
    virtual ~IQrFormView() = default;

    virtual bool IsVisible() const = 0;
    // Visible as the window stands, neither placed nor refreshed; or hidden.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual void BringToFront() = 0;
    virtual PixelRect OuterRect() const = 0;
    // Whether the outer rectangle has the window's frame in it yet: a window manager may frame
    // a window only after it is mapped, and until then outer and inner sizes are the same.
    virtual bool HasFrame() const = 0;
    virtual void SetOuterRect(const PixelRect& outer) = 0;
    // The work area of the screen at the point, else of the primary screen; nothing when the
    // toolkit knows no screen.
    virtual std::optional<PixelRect> WorkAreaAt(int x, int y) const = 0;
    virtual std::optional<PixelRect> PrimaryWorkArea() const = 0;
    virtual std::string EditText() const = 0;
    virtual void SetEditText(const std::string& text) = 0;
    // The line that offers the URL under the computer's .local name; "": no line, the symbol
    // takes its place (LayoutQrForm).
    virtual void SetLocalUrlText(const std::string& text) = 0;
    // Keeps the bitmap for drawing and draws it at once.
    virtual void ShowSymbol(const QrBitmap& bitmap) = 0;
    // One shot: the view calls Timer1Timer when it fires.
    virtual void StartRefreshTimer(int intervalMs) = 0;
    virtual void StopRefreshTimer() = 0;
};

// The QR window's behaviour, the same in every front end: the size options, the placement at
// the work area's bottom-right corner on every show, the refresh of URL and symbol while
// visible, the requests of "/qr.api" and the geometry copies that connection threads read.
class QrWindowController : public IQrWindowControl {
public:
    using UrlSource = std::function<std::string()>;

    QrWindowController(IQrFormView& view, UiCallQueue& ui, UrlSource getUrl);

    // The same page under the computer's .local name, shown as text beside the URL from the
    // next refresh on (the symbol keeps the IP address, which every phone reaches); none or "":
    // no line. Once, before the first show.
    void SetLocalUrlSource(UrlSource getLocalUrl) { getLocalUrl_ = std::move(getLocalUrl); }

    // Applies "/qrwidth", "/qrheight", "/qrtop" and "/qrleft" over the view's designed outer
    // rectangle; options that are absent or not whole numbers keep it. Once, at creation.
    void ReadSizeOptions();

    // Hidden: becomes visible, placed and refreshed (FormShow). Visible: comes to the front only.
    void ShowForm();
    // What every show runs, whatever asked for it: the corner placement replaces any place set
    // before, the URL is refreshed, and the refresh timer starts.
    void FormShow();
    // Hides the window and stops its refresh.
    void CloseForm();
    // CloseForm when the window is visible.
    void CloseFormIfVisible();
    void Timer1Timer();
    void RefreshUrl();
    // The URL changed in a way the user asked for: a visible window shows it now, not at its
    // next tick.
    void RefreshIfVisible();
    void MakeQrCode(const std::string& text);
    // Outer size and place as a request or an option gives them, fitted to the work area.
    void SetOuterGeometry(int width, int height, int top, int left);
    // The operation of a TQrFormSync record, on the UI thread.
    void ApplyOnUiThread(const TQrFormSync& request);
    // The view moved or resized: the copies follow.
    void PublishGeometry();
    // The view moved or resized, or learnt its frame: the copies follow, and a show placed
    // before the window had a frame is placed once more with it.
    void ViewGeometryChanged();

    const QrBitmap& Symbol() const { return bitmap_; }

    // IQrWindowControl, from any thread.
    QrGeometry CurrentGeometry() const override;
    void Apply(const TQrFormSync& request) override;
    void CloseIfVisible() override;
    void CloseSoonIfVisible() override;

private:
    // An outer size asked for at a show that had no frame yet; a side not asked for keeps the
    // inner size.
    struct FramelessShow {
        std::optional<int> width;
        std::optional<int> height;
    };

    void PlaceAtCorner();
    void SettleOnFrame();

    IQrFormView& view_;
    UiCallQueue& ui_;
    UrlSource getUrl_;
    UrlSource getLocalUrl_;
    QrBitmap bitmap_;
    // An outer size asked for; a toolkit may learn its frame's size only once the window is
    // shown, and the size must hold with it.
    std::optional<int> requestedWidth_;
    std::optional<int> requestedHeight_;
    // Once the frame is known, the show is placed again, once only: after that the window is
    // where the user may move it.
    std::optional<FramelessShow> framelessShow_;

    // Set by every show but a request's, cleared by the first close asked for from another
    // thread since: a burst of requests posts one close, not one each.
    std::atomic<bool> closeWanted_{false};
    std::atomic<std::int32_t> width_{0};
    std::atomic<std::int32_t> height_{0};
    std::atomic<std::int32_t> top_{0};
    std::atomic<std::int32_t> left_{0};
};

}  // namespace velquor
