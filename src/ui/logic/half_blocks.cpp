/*
 * Packs two pixel rows into each text line, so a bitmap 27 pixels high gives 14 lines, the last
 * one holding a single row.
 */
#include "ui/logic/half_blocks.h"

namespace velquor {

std::string RenderHalfBlocks(const QrBitmap& bitmap, HalfBlockInk ink) {
    const auto inked = [&](int x, int y) {
        // IsDark checks no bounds; without this test an odd height would make the last line read
        // past the end of Dark.
        if (y >= bitmap.Height) {
            return false;
        }
        return bitmap.IsDark(x, y) == (ink == HalfBlockInk::DarkModules);
    };
    std::string out;
    for (int y = 0; y < bitmap.Height; y += 2) {
        for (int x = 0; x < bitmap.Width; ++x) {
            const bool top = inked(x, y);
            const bool bottom = inked(x, y + 1);
            if (top && bottom) {
                out += "\u2588";
            } else if (top) {
                out += "\u2580";
            } else if (bottom) {
                out += "\u2584";
            } else {
                out += ' ';
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace velquor
