#include "platform/factory.h"

#include <cstdlib>

#include "platform/linux/avahi_local_name.h"
#include "platform/linux/local_addresses.h"
#include "platform/linux/portal_input.h"
#include "platform/linux/portal_session.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/single_instance_paths.h"
#include "platform/linux/single_instance_server.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/wlroots_events.h"
#include "platform/linux/wlroots_input.h"
#include "platform/settings_location.h"
#include "platform/x11/x_keymap.h"
#include "platform/x11/xtest_input.h"

namespace velquor {

std::unique_ptr<IInput> CreatePlatformInput(std::string& whyNot, std::string& note) {
    WaylandInputOffers offers;
    const LinuxInputRoute route = ChooseLinuxInputRoute(
        std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"),
        [&offers] { return offers = ReadWaylandInputOffers(); }, RemoteDesktopPortalOffered);
    if (route == LinuxInputRoute::Wlroots) {
        auto input = WlrootsInput::Connect(whyNot);
        if (input) {
            note = input->InputPath();
        }
        return input;
    }
    if (route == LinuxInputRoute::Portal) {
        // Not usable before its session is opened (IInputSession), which needs the UI thread.
        // GNOME's and KDE's compositors both drop a keysym that the layout lacks: over the
        // portal's D-Bus calls, Xwayland's keyboard map, which follows theirs, tells which
        // those are (over EIS the keyboard's own keymap does).
        return std::make_unique<PortalInput>(PortalInput::Options{
            PortalWheelStyleFor(std::getenv("XDG_CURRENT_DESKTOP")), UserSettingsFile(),
            KeysymsInXKeymap, std::getenv(kPortalInputVariable), MissingVirtualInput(offers),
            offers.virtualPointer && offers.virtualKeyboard});
    }
    // XTEST on the session's X server ($DISPLAY), recording what it holds in the instance's
    // folder (the single-instance guard has already said why a chosen one was passed over).
    std::string whyNoFolder;
    auto input = XTestInput::Open(
        std::string(), whyNot, PrivateInstanceFolder(CurrentInstanceFolderPlaces(), whyNoFolder));
    if (input) {
        note = input->CleanUpNote();
    }
    return input;
}

std::unique_ptr<ILocalAddresses> CreatePlatformLocalAddresses() {
    return std::make_unique<LinuxLocalAddresses>();
}

std::unique_ptr<ILocalName> CreatePlatformLocalName() {
    return std::make_unique<AvahiLocalName>();
}

std::unique_ptr<ISingleInstance> CreatePlatformSingleInstance() {
    return std::make_unique<LinuxSingleInstance>();
}

std::unique_ptr<IHandOffServer> CreatePlatformHandOffServer() {
    return std::make_unique<LinuxHandOffServer>();
}

std::vector<std::string> PlatformProcessArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// CreatePlatformPowerEvents: power_events_factory.cpp, built with the D-Bus library.

}  // namespace velquor
