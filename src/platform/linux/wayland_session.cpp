/*
 * Picks the way input takes on Linux: XTEST, the portal or the wlroots protocols, and for the
 * portal the wheel style and the D-Bus or EIS path. The functions keep no state and read no
 * environment themselves; the caller passes the values in, and ChooseLinuxInputRoute asks its
 * callbacks only when the answer depends on them.
 */
#include "platform/linux/wayland_session.h"

#include "common/text.h"

namespace velquor {

namespace {

// A session type of "wayland" or "x11" decides alone. Anything else, such as "tty" or null, leaves
// it to the display name: "tty" with "wayland-0" counts as Wayland, with an empty name it does
// not.
bool IsWaylandSession(const char* sessionType, const char* waylandDisplay) {
    const std::string_view type = sessionType != nullptr ? sessionType : "";
    if (EqualsIgnoreAsciiCase(type, "wayland")) {
        return true;
    }
    if (EqualsIgnoreAsciiCase(type, "x11")) {
        return false;
    }
    return waylandDisplay != nullptr && waylandDisplay[0] != '\0';
}

}  // namespace

LinuxInputRoute ChooseLinuxInputRoute(const char* sessionType, const char* waylandDisplay,
                                      const std::function<WaylandInputOffers()>& offers,
                                      const std::function<bool()>& portal) {
    if (!IsWaylandSession(sessionType, waylandDisplay)) {
        return LinuxInputRoute::XTest;
    }
    const WaylandInputOffers offered = offers();
    if (offered.virtualPointer && offered.virtualKeyboard && !portal()) {
        return LinuxInputRoute::Wlroots;
    }
    return LinuxInputRoute::Portal;
}

std::string MissingVirtualInput(const WaylandInputOffers& offers) {
    // Tested first, or the pointer's case below would hide that the keyboard is missing too.
    if (!offers.virtualPointer && !offers.virtualKeyboard) {
        return std::string("no virtual pointer and keyboard (") + kVirtualPointerInterface + ", " +
               kVirtualKeyboardInterface + ")";
    }
    if (!offers.virtualPointer) {
        return std::string("no virtual pointer (") + kVirtualPointerInterface + ")";
    }
    if (!offers.virtualKeyboard) {
        return std::string("no virtual keyboard (") + kVirtualKeyboardInterface + ")";
    }
    return {};
}

PortalWheelStyle PortalWheelStyleFor(const char* currentDesktop) {
    std::string_view rest = currentDesktop != nullptr ? currentDesktop : "";
    // Compares whole entries, one per turn: "Foo:KDE" fails on "Foo", then matches "KDE". The last
    // entry has no colon, which empties `rest` and ends the loop.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (EqualsIgnoreAsciiCase(rest.substr(0, colon), "KDE")) {
            return PortalWheelStyle::KdeSmoothFlipped;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return PortalWheelStyle::DiscreteSteps;
}

PortalInputChoice ChoosePortalInputPath(const char* forced, bool eisBuilt, unsigned portalVersion) {
    using P = PortalInputPath;
    // Comes before the other tests, so the override wins whatever the build and portal offer. Any
    // other value is ignored.
    if (forced != nullptr && EqualsIgnoreAsciiCase(forced, "dbus")) {
        return {P::DbusCalls, std::string(kPortalInputVariable) + "=dbus"};
    }
    if (!eisBuilt) {
        return {P::DbusCalls, "built without libei"};
    }
    const std::string version = "the portal is version " + std::to_string(portalVersion);
    if (portalVersion < 2) {
        return {P::DbusCalls, version + ", without ConnectToEIS"};
    }
    return {P::Eis, version + ", with ConnectToEIS"};
}

std::string PortalInputPathLine(const PortalInputChoice& choice) {
    return std::string("input path: ") +
           (choice.path == PortalInputPath::Eis ? "libei over EIS" : "D-Bus calls") + " (" +
           choice.why + ")";
}

}  // namespace velquor
