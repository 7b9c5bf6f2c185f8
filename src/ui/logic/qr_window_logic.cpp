/*
 * Pure arithmetic and string rules for the QR window, working on plain rectangles and text without
 * calling a toolkit. Two functions place the outer rectangle in a work area, and LayoutQrForm
 * divides up the client area. RefreshedEditText relies on UrlHasAddress to choose between the URL
 * and the wait text. Nothing here keeps state, so the calls need no order.
 */
#include "ui/logic/qr_window_logic.h"

#include <algorithm>
#include <cstdint>

namespace velquor {

PixelRect PlaceAtWorkAreaCorner(const PixelRect& workArea, int outerWidth, int outerHeight) {
    return PixelRect{workArea.X + workArea.Width - outerWidth,
                     workArea.Y + workArea.Height - outerHeight, outerWidth, outerHeight};
}

PixelRect FitInWorkArea(const PixelRect& workArea, const PixelRect& requested) {
    // 64 bits: a place near INT_MAX plus a size must not wrap around.
    const auto fit = [](std::int64_t start, std::int64_t length, std::int64_t areaStart,
                        std::int64_t areaLength, int& placed, int& size) {
        const std::int64_t fitted =
            std::clamp<std::int64_t>(length, 1, std::max<std::int64_t>(1, areaLength));
        // In an area from 0 to 1920, a length of 300 gives a last start of 1620, so a request at
        // 1800 lands there. The max matters for an area under one pixel: std::clamp needs its
        // lower bound not to exceed its upper one.
        const std::int64_t last = std::max(areaStart, areaStart + areaLength - fitted);
        placed = static_cast<int>(std::clamp(start, areaStart, last));
        size = static_cast<int>(fitted);
    };
    PixelRect result;
    fit(requested.X, requested.Width, workArea.X, workArea.Width, result.X, result.Width);
    fit(requested.Y, requested.Height, workArea.Y, workArea.Height, result.Y, result.Height);
    return result;
}

bool UrlHasAddress(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
    // The size test keeps the index below in range when the URL ends right after the scheme.
    if (url.substr(0, kScheme.size()) != kScheme || url.size() == kScheme.size()) {
        return false;
    }
    const char first = url[kScheme.size()];
    return first != ':' && first != '/';
}

std::optional<std::string> RefreshedEditText(std::string_view url, std::string_view editText) {
    if (url == editText) {
        return std::nullopt;
    }
    return UrlHasAddress(url) ? std::string(url) : std::string(kQrWaitText);
}

QrFormLayout LayoutQrForm(int clientWidth, int clientHeight, bool localLine) {
    // Design distances: edit at x 8 ending 36 px before the right edge, button 31 px from it.
    constexpr int kEditLeft = 8;
    constexpr int kEditRightGap = 36;
    constexpr int kButtonRightGap = 31;
    QrFormLayout layout;
    layout.Panel = {0, 0, clientWidth, kQrPanelHeight};
    layout.Edit = {kEditLeft, 6, std::max(0, clientWidth - kEditLeft - kEditRightGap), 21};
    layout.CopyButton = {clientWidth - kButtonRightGap, 6, 23, 22};
    // For a client height of 201, the paint box gets 167 pixels, or 149 with the local line.
    const int top = kQrPanelHeight + (localLine ? kQrLocalLineHeight : 0);
    if (localLine) {
        // Left-aligned with the edit's text, as wide as the window allows.
        layout.LocalLine = {kEditLeft, kQrPanelHeight + 1, std::max(0, clientWidth - 2 * kEditLeft),
                            kQrLocalLineHeight - 2};
    }
    layout.PaintBox = {0, top, clientWidth, std::max(0, clientHeight - top)};
    return layout;
}

}  // namespace velquor
