#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/input_session.h"
#include "platform/linux/portal_dbus_events.h"
#include "platform/linux/portal_session.h"
#include "platform/linux/tracked_wayland_input.h"
#include "platform/linux/wayland_session.h"

namespace velquor {

// Input through the desktop portal's RemoteDesktop interface, the permission-checked way for a
// program to inject input into a Wayland session, once a PortalSession has the user's
// permission. Each session's events take one of two paths, chosen when it opens: libei over
// the EIS connection that the portal hands out, where the portal and this build offer it, else
// the portal's own D-Bus calls.
class PortalInput final : public TrackedWaylandInput, public IInputSession {
public:
    struct Options {
        PortalWheelStyle wheel = PortalWheelStyle::DiscreteSteps;
        // Where a restore token is kept, so that a portal that supports it asks only once.
        // Empty: none is kept.
        std::filesystem::path settingsFile;
        // For the D-Bus calls, which type by keysym: which keysyms the desktop's layout holds.
        PortalDbusEvents::LayoutHolds layoutHolds;
        // $VELQUOR_PORTAL_INPUT, null when unset.
        const char* forcedPath = nullptr;
        // What else the desktop lacks, for the problem when it offers no portal either.
        std::string missingOtherwise;
        // The compositor also offers the wlroots virtual pointer and keyboard: they carry the
        // input when the portal turns out to have no remote desktop after all (a portal backend
        // of another desktop that names it but cannot make a session here).
        bool virtualInputOffered = false;
    };

    explicit PortalInput(Options options);
    ~PortalInput() override;
    PortalInput(const PortalInput&) = delete;
    PortalInput& operator=(const PortalInput&) = delete;

    bool Open(InputSessionProblem& whyNot) override;
    bool IsOpen() const override { return open_; }
    void OnClosed(std::function<void(InputSessionEnd)> callback) override;
    std::string InputPath() const override;

private:
    // Where the portal could not make a session for want of a remote desktop: the compositor's
    // virtual input, when offered. False when it is not, or cannot be had.
    bool OpenVirtualInput(const InputSessionProblem& portalProblem);

    // Picks the path for the session that just opened and attaches its events. False when the
    // EIS connection was taken but does not work (the portal then refuses the D-Bus calls too).
    bool ChooseEvents(InputSessionProblem& whyNot);

    const Options options_;
    PortalSession portal_;
    // Open for input: the session is, and the screen is known.
    std::atomic<bool> open_{false};
    std::function<void(InputSessionEnd)> closed_;
    // Counts sessions, so that the end of an old session's EIS connection cannot end a new one.
    unsigned session_ = 0;
};

}  // namespace velquor
