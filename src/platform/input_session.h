#pragma once

#include <functional>
#include <string>

namespace velquor {

// An input backend that needs the user's permission before it can inject anything (a
// desktop's remote desktop session). Set up on the UI thread; the session may be ended by the
// system at any time, after which input calls fail until the user starts a new one.
class IInputSession {
public:
    virtual ~IInputSession() = default;
    // Asks for a session and waits for the answer, which may take a dialog the user answers;
    // events of the UI thread are served meanwhile. False with one sentence for the user
    // (what is missing and what to do) when there is none.
    virtual bool Open(std::string& whyNot) = 0;
    virtual bool IsOpen() const = 0;
    // Called on the UI thread with one line when the system ends the session.
    virtual void OnClosed(std::function<void(const std::string&)> callback) = 0;
};

}  // namespace velquor
