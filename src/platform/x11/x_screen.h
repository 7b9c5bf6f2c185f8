#pragma once

#include <X11/Xlib.h>

#include "platform/input.h"

namespace velquor {

// The size of the X server's primary screen: the RandR primary output's where the server has
// RandR 1.3 and names one, else the root window's.
class XScreen {
public:
    explicit XScreen(Display* display);
    ScreenSize PrimarySize();

private:
    bool PrimaryOutputSize(ScreenSize& size);
    ScreenSize RootWindowSize();

    Display* display_;
    bool hasRandr13_ = false;
};

}  // namespace velquor
