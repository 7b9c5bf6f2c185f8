#include "platform/linux/wayland_session.h"

#include <gtest/gtest.h>

#include "platform/linux/settings_location.h"

namespace velquor {
namespace {

TEST(LinuxInputRoute, FollowsTheSessionTypeThenTheWaylandSocket) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        LinuxInputRoute route;
    };
    using R = LinuxInputRoute;
    const Case cases[] = {
        {"wayland", "wayland-0", R::Portal},
        {"wayland", nullptr, R::Portal},
        {"Wayland", nullptr, R::Portal},
        {nullptr, "wayland-0", R::Portal},
        {"", "wayland-1", R::Portal},
        {"tty", "wayland-0", R::Portal},
        {"x11", nullptr, R::XTest},
        // An X11 session with a nested compositor's socket in its environment.
        {"x11", "wayland-0", R::XTest},
        {nullptr, nullptr, R::XTest},
        {nullptr, "", R::XTest},
        {"tty", nullptr, R::XTest},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseLinuxInputRoute(c.sessionType, c.waylandDisplay), c.route)
            << (c.sessionType ? c.sessionType : "(unset)") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
    }
}

TEST(PortalWheelStyle, KdeAnywhereInTheDesktopListGetsKdesMapping) {
    struct Case {
        const char* desktop;
        PortalWheelStyle style;
    };
    using S = PortalWheelStyle;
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
        EXPECT_EQ(PortalInputPathLine(choice), c.line) << name;
    }
}

TEST(SettingsFolder, XdgConfigHomeThenHome) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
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
