#pragma once

#include <string>

#include "ui/logic/qr_bitmap.h"

namespace velquor {

// Which pixels the terminal prints as ink. Most terminals have a dark background, where the
// symbol reads right only when its light modules are printed and its dark ones left blank.
enum class HalfBlockInk { DarkModules, LightModules };

// Two pixel rows per text line with U+2580/U+2584/U+2588 and spaces, each line ended by "\n".
// A missing last row counts as background.
std::string RenderHalfBlocks(const QrBitmap& bitmap, HalfBlockInk ink);

}  // namespace velquor
