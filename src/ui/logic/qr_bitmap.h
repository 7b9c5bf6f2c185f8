#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velquor {

// One pixel per module, quiet zone included; row-major, true for a dark module.
struct QrBitmap {
    int Width = 0;
    int Height = 0;
    std::vector<bool> Dark;

    bool Empty() const { return Width < 1 || Height < 1; }
    bool IsDark(int x, int y) const {
        return Dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                    static_cast<std::size_t>(x)];
    }
};

// Three modules of light border: enough for phone cameras and smaller than the encoder's four.
inline constexpr int kQrQuietZone = 3;

// Level L, smallest version, mask by the standard's penalty rules. Pixel (x, y) shows module
// (x - 3, y - 3). Text holding only characters below U+0100 is encoded one byte per character
// (ISO-8859-1); other text as its UTF-8 bytes. Throws std::length_error when the text does not fit.
QrBitmap MakeQrBitmap(std::string_view utf8Text);

}  // namespace velquor
