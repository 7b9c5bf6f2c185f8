#pragma once

#include <string_view>

namespace velquor {

enum class LinuxInputRoute {
    // XTEST on $DISPLAY.
    XTest,
    // The desktop portal's remote desktop session: under Wayland, XTEST through Xwayland
    // reaches X clients only.
    Portal,
};

// From $XDG_SESSION_TYPE and $WAYLAND_DISPLAY (null when unset). A session that says it is
// X11 keeps XTEST even when some Wayland socket is named.
LinuxInputRoute ChooseLinuxInputRoute(const char* sessionType, const char* waylandDisplay);

// How a wheel notch is sent to the portal. The compositors treat the same call differently.
enum class PortalWheelStyle {
    // GNOME's mutter: a discrete step arrives as one notch.
    DiscreteSteps,
    // KDE's kwin: a discrete step arrives as about a pixel of smooth scrolling, and the smooth
    // axis arrives with its sign flipped, so notches are sent as flipped smooth distances.
    KdeSmoothFlipped,
};

// From $XDG_CURRENT_DESKTOP (a colon-separated list, null when unset). Desktops other than
// KDE get GNOME's way, which is what the portal's documentation describes.
PortalWheelStyle PortalWheelStyleFor(const char* currentDesktop);

}  // namespace velquor
