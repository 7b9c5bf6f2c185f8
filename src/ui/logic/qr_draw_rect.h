#pragma once

#include <optional>

namespace velquor {

struct PixelRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the QR bitmap is stretched inside its paint box: as large as the shorter side allows,
// centred along the longer side with the odd pixel after the code. Nothing for an empty bitmap.
std::optional<PixelRect> QrDrawRect(int boxWidth, int boxHeight, int bitmapWidth, int bitmapHeight);

}  // namespace velquor
