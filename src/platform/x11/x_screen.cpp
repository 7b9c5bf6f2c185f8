#include "platform/x11/x_screen.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace velquor {

XScreen::XScreen(Display* display) : display_(display) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    hasRandr13_ = XRRQueryExtension(display, &eventBase, &errorBase) &&
                  XRRQueryVersion(display, &major, &minor) &&
                  (major > 1 || (major == 1 && minor >= 3));
}

ScreenSize XScreen::PrimarySize() {
    ScreenSize size;
    if (hasRandr13_ && PrimaryOutputSize(size)) {
        return size;
    }
    return RootWindowSize();
}

bool XScreen::PrimaryOutputSize(ScreenSize& size) {
    const Window root = DefaultRootWindow(display_);
    const RROutput primary = XRRGetOutputPrimary(display_, root);
    if (primary == 0) {
        return false;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    if (resources == nullptr) {
        return false;
    }
    bool found = false;
    // Asking about an output the server no longer has would raise an X error, and Xlib's
    // default handler ends the program; so only outputs of this very listing are queried.
    const bool listed = std::find(resources->outputs, resources->outputs + resources->noutput,
                                  primary) != resources->outputs + resources->noutput;
    XRROutputInfo* output = listed ? XRRGetOutputInfo(display_, resources, primary) : nullptr;
    if (output != nullptr && output->crtc != 0) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc);
        if (crtc != nullptr && crtc->width > 0 && crtc->height > 0) {
            size.width = static_cast<std::int32_t>(crtc->width);
            size.height = static_cast<std::int32_t>(crtc->height);
            found = true;
        }
        if (crtc != nullptr) {
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (output != nullptr) {
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

ScreenSize XScreen::RootWindowSize() {
    // Asked of the server rather than taken from the connection's setup data, which keeps the
    // size the screen had when we connected.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border,
                 &depth);
    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace velquor
