#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/logic/qr_draw_rect.h"

namespace velquor {

// The QR window at design size (client area) and its refresh period while visible.
inline constexpr int kQrClientWidth = 203;
inline constexpr int kQrClientHeight = 201;
inline constexpr int kQrPanelHeight = 34;
// The line under the panel that shows the URL under the computer's .local name, when it has one.
inline constexpr int kQrLocalLineHeight = 18;
inline constexpr int kQrRefreshIntervalMs = 3000;
inline constexpr std::string_view kQrWaitText = "Wait...";

// The window's outer rectangle at the work area's bottom-right corner. The work area's own
// origin counts: a panel at the left or top of the screen must not push the window off it.
PixelRect PlaceAtWorkAreaCorner(const PixelRect& workArea, int outerWidth, int outerHeight);

// Where a requested outer rectangle ends up in the work area of its screen: each side between 1
// and the work area's, the place moved no further than it takes for the whole window to lie
// inside. Any int is a valid request: a size that a request or an option asks for is otherwise
// the size of the surface the window paints.
PixelRect FitInWorkArea(const PixelRect& workArea, const PixelRect& requested);

// False when nothing stands between "http://" and the following ":" or "/".
bool UrlHasAddress(std::string_view url);

// What the edit must show after a refresh, or nothing when the URL equals its text (exactly,
// letter case included) and neither the edit nor the symbol may change.
std::optional<std::string> RefreshedEditText(std::string_view url, std::string_view editText);

// The controls inside a client area of the given size: the edit stretches with the width,
// the copy button keeps its distance from the right edge, the paint box takes the rest. With
// `localLine`, a line under the panel for the .local URL takes its height from the paint box:
// the window keeps its size, and the symbol, which needs the space least, shrinks.
struct QrFormLayout {
    PixelRect Panel;
    PixelRect Edit;
    PixelRect CopyButton;
    PixelRect PaintBox;
    PixelRect LocalLine;  // empty without `localLine`
};
QrFormLayout LayoutQrForm(int clientWidth, int clientHeight, bool localLine = false);

}  // namespace velquor
