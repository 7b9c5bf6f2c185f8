#include "platform/linux/wayland_session.h"

#include "common/text.h"

namespace velquor {

LinuxInputRoute ChooseLinuxInputRoute(const char* sessionType, const char* waylandDisplay) {
    const std::string_view type = sessionType != nullptr ? sessionType : "";
    if (EqualsIgnoreAsciiCase(type, "wayland")) {
        return LinuxInputRoute::Portal;
    }
    if (EqualsIgnoreAsciiCase(type, "x11")) {
        return LinuxInputRoute::XTest;
    }
    return waylandDisplay != nullptr && waylandDisplay[0] != '\0' ? LinuxInputRoute::Portal
                                                                  : LinuxInputRoute::XTest;
}

PortalWheelStyle PortalWheelStyleFor(const char* currentDesktop) {
    std::string_view rest = currentDesktop != nullptr ? currentDesktop : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (EqualsIgnoreAsciiCase(rest.substr(0, colon), "KDE")) {
            return PortalWheelStyle::KdeSmoothFlipped;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return PortalWheelStyle::DiscreteSteps;
}

}  // namespace velquor
