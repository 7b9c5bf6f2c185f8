#pragma once

#include <QIcon>

namespace velquor {

// The program's own icon: a touchpad, at several sizes.
QIcon AppIcon();
// The 16 x 16 copy symbol of the QR window's button; its magenta background is transparent.
QIcon CopyGlyph();

}  // namespace velquor
