#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velquor {

enum class LinuxInputRoute {
    // XTEST on $DISPLAY.
    XTest,
    // The desktop portal's remote desktop session: under Wayland, XTEST through Xwayland
    // reaches X clients only.
    Portal,
    // The wlroots compositors' virtual pointer and keyboard protocols, where no portal offers
    // a remote desktop (their portal casts the screen only).
    Wlroots,
};

// The virtual input protocols that the compositor's registry lists.
struct WaylandInputOffers {
    bool virtualPointer = false;
    bool virtualKeyboard = false;
};

// The protocols' interface names, as the registry lists them.
constexpr const char* kVirtualPointerInterface = "zwlr_virtual_pointer_manager_v1";
constexpr const char* kVirtualKeyboardInterface = "zwp_virtual_keyboard_manager_v1";

// From $XDG_SESSION_TYPE and $WAYLAND_DISPLAY (null when unset); in a Wayland session, from what
// the compositor offers (`offers`, asked only there) and whether the session's portal offers a
// remote desktop (`portal`, asked only when both protocols are there: it may start the portal).
// The portal comes first: it is the desktop's own, permission-checked way. Without it and
// without both protocols the portal is still the route, and its failure says what is missing.
// A session that says it is X11 keeps XTEST even when some Wayland socket is named.
LinuxInputRoute ChooseLinuxInputRoute(const char* sessionType, const char* waylandDisplay,
                                      const std::function<WaylandInputOffers()>& offers,
                                      const std::function<bool()>& portal);

// What the compositor lacks of the two protocols, for the sentence that also says the portal is
// missing ("no virtual pointer and keyboard (...)"); empty when it has both.
std::string MissingVirtualInput(const WaylandInputOffers& offers);

// How a wheel notch is sent to the portal. The compositors treat the same call differently.
enum class PortalWheelStyle {
    // GNOME's mutter: a discrete step arrives as one notch.
    DiscreteSteps,
    // KDE's kwin: a discrete step arrives as about a pixel of smooth scrolling, and the smooth
    // axis arrives with its sign flipped, so notches are sent as flipped smooth distances.
    KdeSmoothFlipped,
};

// A wheel notch as a smooth distance on KDE, which is what a mouse's notch measures there.
constexpr double kKdeNotchDistance = 15.0;

// From $XDG_CURRENT_DESKTOP (a colon-separated list, null when unset). Desktops other than
// KDE get GNOME's way, which is what the portal's documentation describes.
PortalWheelStyle PortalWheelStyleFor(const char* currentDesktop);

// How an open portal session's input reaches the compositor.
enum class PortalInputPath {
    // The portal's Notify... calls, one D-Bus round trip each.
    DbusCalls,
    // libei over the connection that the portal's ConnectToEIS hands out (version 2 on),
    // straight to the compositor.
    Eis,
};

struct PortalInputChoice {
    PortalInputPath path = PortalInputPath::DbusCalls;
    // Why, for the log.
    std::string why;
};

// The environment variable that keeps the D-Bus calls where EIS is offered, set to "dbus".
constexpr const char* kPortalInputVariable = "VELQUOR_PORTAL_INPUT";

// From $VELQUOR_PORTAL_INPUT (`forced`, null when unset), whether this build has libei, and the
// portal's interface version. Eis means only "try": the portal may still refuse ConnectToEIS.
PortalInputChoice ChoosePortalInputPath(const char* forced, bool eisBuilt, unsigned portalVersion);

// The log's line for the path a session took.
std::string PortalInputPathLine(const PortalInputChoice& choice);

}  // namespace velquor
