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
