#include "ui/logic/qr_window_controller.h"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/cmdline.h"
#include "ui/logic/qr_window_logic.h"

namespace velquor {
namespace {

std::optional<int> WholeNumberOption(std::string_view name) {
    // Absent or not a whole number: the two defaults disagree.
    const std::int32_t a = GetCmdLineInt(name, 0);
    return a == GetCmdLineInt(name, 1) ? std::optional<int>(a) : std::nullopt;
}

}  // namespace

QrWindowController::QrWindowController(IQrFormView& view, UiCallQueue& ui, UrlSource getUrl)
    : view_(view), ui_(ui), getUrl_(std::move(getUrl)) {}

void QrWindowController::ReadSizeOptions() {
    const PixelRect outer = view_.OuterRect();
    const std::optional<int> width = WholeNumberOption("/qrwidth");
    const std::optional<int> height = WholeNumberOption("/qrheight");
    SetOuterGeometry(width.value_or(outer.Width), height.value_or(outer.Height),
                     WholeNumberOption("/qrtop").value_or(outer.Y),
                     WholeNumberOption("/qrleft").value_or(outer.X));
    // Only a size that was asked for must hold once the frame is known.
    if (!width) {
        requestedWidth_.reset();
    }
    if (!height) {
        requestedHeight_.reset();
    }
}

void QrWindowController::SetOuterGeometry(int width, int height, int top, int left) {
    // No screen to measure against: nothing will be shown, but nothing huge is kept either.
    const PixelRect work =
        view_.WorkAreaAt(left, top).value_or(PixelRect{left, top, kQrClientWidth, kQrClientHeight});
    const PixelRect outer = FitInWorkArea(work, {left, top, width, height});
    view_.SetOuterRect(outer);
    requestedWidth_ = outer.Width;
    requestedHeight_ = outer.Height;
    PublishGeometry();
}

void QrWindowController::PlaceAtCorner() {
    const std::optional<PixelRect> work = view_.PrimaryWorkArea();
    if (!work) {
        return;
    }
    const PixelRect outer = view_.OuterRect();
    // A size fitted to another screen's work area may not fit this one's.
    view_.SetOuterRect(
        FitInWorkArea(*work, PlaceAtWorkAreaCorner(*work, outer.Width, outer.Height)));
}

void QrWindowController::ShowForm() {
    if (view_.IsVisible()) {
        view_.BringToFront();
        return;
    }
    FormShow();
}

void QrWindowController::FormShow() {
    PlaceAtCorner();
    RefreshUrl();
    const PixelRect placed = view_.OuterRect();
    view_.ShowWindow();
    closeWanted_.store(true);
    // A frame that became known with the show changes the outer size: a size that was asked
    // for holds, and the window goes back into the corner.
    const PixelRect shown = view_.OuterRect();
    const int wantedWidth = requestedWidth_.value_or(shown.Width);
    const int wantedHeight = requestedHeight_.value_or(shown.Height);
    if (shown.Width != wantedWidth || shown.Height != wantedHeight) {
        view_.SetOuterRect({shown.X, shown.Y, wantedWidth, wantedHeight});
    }
    if (view_.OuterRect() != placed) {
        PlaceAtCorner();
    }
    if (view_.HasFrame()) {
        framelessShow_.reset();
    } else {
        framelessShow_ = FramelessShow{requestedWidth_, requestedHeight_};
    }
    requestedWidth_.reset();
    requestedHeight_.reset();
    view_.StartRefreshTimer(kQrRefreshIntervalMs);
    PublishGeometry();
}

void QrWindowController::CloseForm() {
    framelessShow_.reset();
    view_.StopRefreshTimer();
    view_.HideWindow();
    PublishGeometry();
}

void QrWindowController::CloseFormIfVisible() {
    if (view_.IsVisible()) {
        CloseForm();
    }
}

void QrWindowController::Timer1Timer() {
    // The next tick comes a whole period after this refresh has ended, and only while visible.
    view_.StopRefreshTimer();
    RefreshUrl();
    if (view_.IsVisible()) {
        view_.StartRefreshTimer(kQrRefreshIntervalMs);
    }
}

void QrWindowController::RefreshUrl() {
    std::string url;
    try {
        url = getUrl_();
    } catch (const std::exception&) {
        // The address list failed this time; the text stays and the next tick asks again.
        return;
    }
    const std::optional<std::string> text = RefreshedEditText(url, view_.EditText());
    if (!text) {
        return;
    }
    view_.SetEditText(*text);
    // The name's URL names the same port and key, so it changes only with the IP one; without
    // an address to reach, the name leads nowhere either.
    std::string localUrl;
    if (getLocalUrl_ && *text != kQrWaitText) {
        try {
            localUrl = getLocalUrl_();
        } catch (const std::exception&) {
            // No line this time: the IP address's URL is all a phone needs.
        }
    }
    view_.SetLocalUrlText(localUrl);
    MakeQrCode(*text);
}

void QrWindowController::RefreshIfVisible() {
    if (view_.IsVisible()) {
        RefreshUrl();
    }
}

void QrWindowController::MakeQrCode(const std::string& text) {
    try {
        bitmap_ = MakeQrBitmap(text);
    } catch (const std::length_error&) {
        bitmap_ = QrBitmap{};  // too long for any symbol: the box shows white
    }
    view_.ShowSymbol(bitmap_);
}

void QrWindowController::ApplyOnUiThread(const TQrFormSync& request) {
    CloseFormIfVisible();
    if (request.Visible) {
        SetOuterGeometry(request.Width, request.Height, request.Top, request.Left);
        FormShow();
        // Shown by a phone that already acts with the key: its next move must not take it away.
        closeWanted_.store(false);
    }
}

void QrWindowController::PublishGeometry() {
    const PixelRect outer = view_.OuterRect();
    width_.store(outer.Width);
    height_.store(outer.Height);
    top_.store(outer.Y);
    left_.store(outer.X);
}

void QrWindowController::ViewGeometryChanged() {
    PublishGeometry();
    SettleOnFrame();
}

void QrWindowController::SettleOnFrame() {
    if (!framelessShow_ || !view_.IsVisible() || !view_.HasFrame()) {
        return;
    }
    // Reset first: the placement below changes the geometry again.
    const FramelessShow show = *framelessShow_;
    framelessShow_.reset();
    const PixelRect outer = view_.OuterRect();
    const PixelRect wanted{outer.X, outer.Y, show.width.value_or(outer.Width),
                           show.height.value_or(outer.Height)};
    if (wanted != outer) {
        view_.SetOuterRect(wanted);
    }
    PlaceAtCorner();
    PublishGeometry();
}

QrGeometry QrWindowController::CurrentGeometry() const {
    return QrGeometry{width_.load(), height_.load(), top_.load(), left_.load()};
}

void QrWindowController::Apply(const TQrFormSync& request) {
    ui_.Call([&] { ApplyOnUiThread(request); });
}

void QrWindowController::CloseIfVisible() {
    ui_.Call([this] { CloseFormIfVisible(); });
}

void QrWindowController::CloseSoonIfVisible() {
    if (closeWanted_.exchange(false)) {
        ui_.Post([this] { CloseFormIfVisible(); });
    }
}

}  // namespace velquor
