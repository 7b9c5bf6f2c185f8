#pragma once

#include <functional>
#include <string>

namespace velquor {

// Why a session could not be had; the UI turns it into a sentence for the user.
enum class InputSessionError {
    // A request for one is already waiting for the user's answer.
    AlreadyAsking,
    NoSessionBus,
    // The desktop offers no remote desktop portal.
    NoPortal,
    // The portal failed at `step`; `detail` says how.
    PortalFailed,
    // The user refused in the desktop's dialog.
    NotAllowed,
};

struct InputSessionProblem {
    InputSessionError error = InputSessionError::PortalFailed;
    std::string step;
    std::string detail;
};

// Who ended an open session.
enum class InputSessionEnd {
    ByDesktop,
    // The portal process ended, and the session with it.
    PortalGone,
};

// An input backend that needs the user's permission before it can inject anything (a
// desktop's remote desktop session). Set up on the UI thread; the session may be ended by the
// system at any time, after which input calls fail until the user starts a new one.
class IInputSession {
public:
    virtual ~IInputSession() = default;
    // Asks for a session and waits for the answer, which may take a dialog the user answers;
    // events of the UI thread are served meanwhile. False with the reason when there is none.
    virtual bool Open(InputSessionProblem& whyNot) = 0;
    virtual bool IsOpen() const = 0;
    // One line for the log: how the open session's input reaches the desktop, and why that way.
    virtual std::string InputPath() const = 0;
    // Called on the UI thread when the system ends the session.
    virtual void OnClosed(std::function<void(InputSessionEnd)> callback) = 0;
};

}  // namespace velquor
