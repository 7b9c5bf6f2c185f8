#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/wayland_events.h"
#include "platform/linux/wayland_session.h"

namespace velquor {

// libei is optional: the build compiles eis_events.cpp where it is found, else eis_absent.cpp.

// Whether this build can talk to an EIS connection.
bool EisBuilt();

struct EisOptions {
    PortalWheelStyle wheel = PortalWheelStyle::DiscreteSteps;
    // Called once, on the connection's own thread, when the compositor ends the connection: the
    // portal's session is over with it.
    std::function<void()> lost;
};

// The session's events over the EIS connection `fd`, which it owns from then on (closed also on
// failure). Waits until the compositor has handed over a pointer and a keyboard; null with the
// reason when it does not within a few seconds.
std::unique_ptr<IWaylandEvents> ConnectEis(int fd, EisOptions options, std::string& whyNot);

}  // namespace velquor
