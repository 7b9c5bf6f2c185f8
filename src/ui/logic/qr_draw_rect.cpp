/*
 * Fits the symbol to the box's shorter side; the offsets come from the box alone, which suits the
 * square bitmaps of MakeQrBitmap.
 */
#include "ui/logic/qr_draw_rect.h"

namespace velquor {

std::optional<PixelRect> QrDrawRect(int boxWidth, int boxHeight, int bitmapWidth,
                                    int bitmapHeight) {
    // Also keeps zero out of the divisions below.
    if (bitmapWidth < 1 || bitmapHeight < 1) {
        return std::nullopt;
    }
    double scale = 0.0;
    PixelRect rect;
    if (boxWidth < boxHeight) {
        scale = static_cast<double>(boxWidth) / static_cast<double>(bitmapWidth);
        // A box of 100 by 205 gives Y = 52, leaving 53 pixels below; X stays 0.
        rect.Y = (boxHeight - boxWidth) / 2;
    } else {
        scale = static_cast<double>(boxHeight) / static_cast<double>(bitmapHeight);
        rect.X = (boxWidth - boxHeight) / 2;
    }
    // Truncation, not rounding: a product just below the box side draws one pixel short.
    rect.Width = static_cast<int>(static_cast<double>(bitmapWidth) * scale);
    rect.Height = static_cast<int>(static_cast<double>(bitmapHeight) * scale);
    return rect;
}

}  // namespace velquor
