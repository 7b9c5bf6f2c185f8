/*
 * Table-driven checks of the decisions that pick how input is injected on Linux and where settings
 * live. The functions under test take environment values, build flags and portal versions as
 * arguments, and the two compositor and portal probes as callbacks, so the tests need no running
 * session. Each table row is one input with its expected answer, and the failure messages print
 * the row's inputs. The probe callbacks also record whether they ran, because probing has side
 * effects that the routing must avoid when the answer is already settled.
 */
#include "platform/linux/wayland_session.h"

#include <gtest/gtest.h>

#include "platform/linux/settings_location.h"

namespace velquor {
namespace {

TEST(LinuxInputRoute, FollowsTheSessionTypeThenTheWaylandSocket) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool wayland;
    };
    // A session type of wayland or x11 decides alone, whatever the case of the letters. With
    // another type, or none, a non-empty socket name means Wayland: "tty" with "wayland-0" does,
    // "tty" with no socket does not.
    const Case cases[] = {
        {"wayland", "wayland-0", true},
        {"wayland", nullptr, true},
        {"Wayland", nullptr, true},
        {nullptr, "wayland-0", true},
        {"", "wayland-1", true},
        {"tty", "wayland-0", true},
        {"x11", nullptr, false},
        // An X11 session with a nested compositor's socket in its environment.
        {"x11", "wayland-0", false},
        {nullptr, nullptr, false},
        {nullptr, "", false},
        {"tty", nullptr, false},
    };
    for (const Case& c : cases) {
        // Reset for each row, so one row's probe cannot satisfy the next row's check.
        bool asked = false;
        const auto offers = [&asked] {
            asked = true;
            return WaylandInputOffers{};
        };
        // The portal probe answers false here, yet Wayland rows still expect Portal: without both
        // virtual devices on offer it is the route of last resort.
        const LinuxInputRoute route =
            ChooseLinuxInputRoute(c.sessionType, c.waylandDisplay, offers, [] { return false; });
        EXPECT_EQ(route, c.wayland ? LinuxInputRoute::Portal : LinuxInputRoute::XTest)
            << (c.sessionType ? c.sessionType : "(unset)") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
        // An X11 session never connects to a compositor it does not use.
        EXPECT_EQ(asked, c.wayland);
    }
}

TEST(LinuxInputRoute, WaylandPrefersThePortalThenBothVirtualInputProtocols) {
    struct Case {
        bool pointer;
        bool keyboard;
        bool portal;
        // The portal is probed only when there is a real choice, that is, when the compositor
        // offers both devices. Then a yes gives Portal and a no gives Wlroots. With one device or
        // neither, the route is Portal without asking, so {true, false, false} expects portalAsked
        // to be false.
        LinuxInputRoute route;
        // Whether the portal had to be asked (which may start it).
        bool portalAsked;
        // Text naming the absent protocols, empty when both are offered. It depends on the offers
        // alone, not on the route taken.
        const char* missing;
    };
    using R = LinuxInputRoute;
    const Case cases[] = {
        {true, true, false, R::Wlroots, true, ""},
        {true, true, true, R::Portal, true, ""},
        {false, false, true, R::Portal, false,
         "no virtual pointer and keyboard (zwlr_virtual_pointer_manager_v1, "
         "zwp_virtual_keyboard_manager_v1)"},
        {false, false, false, R::Portal, false,
         "no virtual pointer and keyboard (zwlr_virtual_pointer_manager_v1, "
         "zwp_virtual_keyboard_manager_v1)"},
        {true, false, false, R::Portal, false,
         "no virtual keyboard (zwp_virtual_keyboard_manager_v1)"},
        {false, true, false, R::Portal, false,
         "no virtual pointer (zwlr_virtual_pointer_manager_v1)"},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const WaylandInputOffers offers{c.pointer, c.keyboard};
        const auto portal = [&] {
            asked = true;
            return c.portal;
        };
        EXPECT_EQ(ChooseLinuxInputRoute(
                      "wayland", "wayland-1", [&] { return offers; }, portal),
                  c.route)
            << c.pointer << c.keyboard << c.portal;
        // Catches a needless probe, which the route alone would not reveal.
        EXPECT_EQ(asked, c.portalAsked) << c.pointer << c.keyboard << c.portal;
        EXPECT_EQ(MissingVirtualInput(offers), c.missing);
    }
}

TEST(PortalWheelStyle, KdeAnywhereInTheDesktopListGetsKdesMapping) {
    struct Case {
        const char* desktop;
        PortalWheelStyle style;
    };
    using S = PortalWheelStyle;
    // The desktop value is a colon-separated list whose entries are compared whole and without
    // regard to case. "X-Plasma:KDE" matches on its second entry, while "KDEish" does not match,
    // so a plain substring or prefix search would fail here.
    const Case cases[] = {
        {"KDE", S::KdeSmoothFlipped},
        {"kde", S::KdeSmoothFlipped},
        {"X-Plasma:KDE", S::KdeSmoothFlipped},
        {"KDE:X-Other", S::KdeSmoothFlipped},
        {"GNOME", S::DiscreteSteps},
        {"ubuntu:GNOME", S::DiscreteSteps},
        {"sway", S::DiscreteSteps},
        {"XFCE", S::DiscreteSteps},
        {"KDEish", S::DiscreteSteps},
        {"", S::DiscreteSteps},
        {nullptr, S::DiscreteSteps},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortalWheelStyleFor(c.desktop), c.style) << (c.desktop ? c.desktop : "(unset)");
    }
}

TEST(PortalInputPath, LibeiWhereBuiltAndOfferedUnlessTheDbusCallsAreAskedFor) {
    struct Case {
        const char* forced;
        bool eisBuilt;
        unsigned version;
        PortalInputPath path;
        const char* line;
    };
    using P = PortalInputPath;
    // Order of precedence: a forced "dbus" in any case, then whether libei was built in, then a
    // portal version of at least 2. Forcing works one way only: "libei" with version 1 still ends
    // in D-Bus calls.
    const Case cases[] = {
        {nullptr, true, 2, P::Eis,
         "input path: libei over EIS (the portal is version 2, with ConnectToEIS)"},
        {nullptr, true, 3, P::Eis,
         "input path: libei over EIS (the portal is version 3, with ConnectToEIS)"},
        {nullptr, true, 1, P::DbusCalls,
         "input path: D-Bus calls (the portal is version 1, without ConnectToEIS)"},
        {nullptr, false, 2, P::DbusCalls, "input path: D-Bus calls (built without libei)"},
        {nullptr, false, 1, P::DbusCalls, "input path: D-Bus calls (built without libei)"},
        {"dbus", true, 2, P::DbusCalls, "input path: D-Bus calls (VELQUOR_PORTAL_INPUT=dbus)"},
        {"DBus", true, 2, P::DbusCalls, "input path: D-Bus calls (VELQUOR_PORTAL_INPUT=dbus)"},
        {"dbus", false, 1, P::DbusCalls, "input path: D-Bus calls (VELQUOR_PORTAL_INPUT=dbus)"},
        // Anything else leaves the choice to what is offered.
        {"", true, 2, P::Eis,
         "input path: libei over EIS (the portal is version 2, with ConnectToEIS)"},
        {"libei", true, 1, P::DbusCalls,
         "input path: D-Bus calls (the portal is version 1, without ConnectToEIS)"},
        {"d-bus", true, 2, P::Eis,
         "input path: libei over EIS (the portal is version 2, with ConnectToEIS)"},
    };
    for (const Case& c : cases) {
        const PortalInputChoice choice = ChoosePortalInputPath(c.forced, c.eisBuilt, c.version);
        const std::string name = std::string(c.forced ? c.forced : "(unset)") + " / " +
                                 (c.eisBuilt ? "libei" : "no libei") + " / version " +
                                 std::to_string(c.version);
        EXPECT_EQ(choice.path, c.path) << name;
        // Several rows share a path but differ in reason, so only the line shows which rule won.
        // For {"dbus", false, 1} three rules lead to D-Bus calls, and the line must name the
        // forced setting.
        EXPECT_EQ(PortalInputPathLine(choice), c.line) << name;
    }
}

TEST(SettingsFolder, XdgConfigHomeThenHome) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        // An empty folder means no usable location: neither variable held an absolute path.
        // Callers have to handle that case, since the result is not a default directory.
        const char* folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/velquor"},
        {nullptr, "/home/u", "/home/u/.config/velquor"},
        {"", "/home/u", "/home/u/.config/velquor"},
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        {"cfg", "/home/u", "/home/u/.config/velquor"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFolderFor(c.xdgConfigHome, c.home).string(), c.folder)
            << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << " / "
            << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace velquor
