#include "ui/logic/qr_window_logic.h"

#include <algorithm>

namespace velquor {

PixelRect PlaceAtWorkAreaCorner(const PixelRect& workArea, int outerWidth, int outerHeight) {
    return PixelRect{workArea.X + workArea.Width - outerWidth,
                     workArea.Y + workArea.Height - outerHeight, outerWidth, outerHeight};
}

bool UrlHasAddress(std::string_view url) {
    constexpr std::string_view kScheme = "http://";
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

QrFormLayout LayoutQrForm(int clientWidth, int clientHeight) {
    // Design distances: edit at x 8 ending 36 px before the right edge, button 31 px from it.
    constexpr int kEditLeft = 8;
    constexpr int kEditRightGap = 36;
    constexpr int kButtonRightGap = 31;
    QrFormLayout layout;
    layout.Panel = {0, 0, clientWidth, kQrPanelHeight};
    layout.Edit = {kEditLeft, 6, std::max(0, clientWidth - kEditLeft - kEditRightGap), 21};
    layout.CopyButton = {clientWidth - kButtonRightGap, 6, 23, 22};
    layout.PaintBox = {0, kQrPanelHeight, clientWidth, std::max(0, clientHeight - kQrPanelHeight)};
    return layout;
}

}  // namespace velquor
