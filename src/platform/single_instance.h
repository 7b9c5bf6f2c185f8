#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

enum class NamedMutexResult {
    Created,        // this process now holds the name
    AlreadyExists,  // another holder of the name runs in this user's session
    Failed,         // the name could be neither taken nor checked
};

// What the single-instance guard needs of the system: a named mark that every process of the
// same user session can see, and a way to hand a text to the instance that answers a topic.
class ISingleInstance {
public:
    virtual ~ISingleInstance() = default;

    // Takes the mark `name` for the rest of this process's life. It goes away only when the
    // process ends, a crash included; destroying this object does not give it back, so no new
    // start can slip in while the old instance is still tearing down (and holding its port).
    virtual NamedMutexResult CreateNamedMutex(const std::string& name) = 0;

    // Hands `commandText`, sent as it is, to the process that receives hand-offs for `topic`
    // (letter case of A-Z ignored). True once the text is on its way; the receiver is not waited
    // for. False when no one of this user receives under that topic.
    virtual bool SendHandOff(const std::string& topic, std::string_view commandText) = 0;

    // The full path of the running executable; empty when the system cannot tell.
    virtual std::string ExecutablePath() = 0;
};

// The receiving side of the hand-off, owned by the main window: it serves from the moment the
// window's components exist until the window is destroyed.
class IHandOffServer {
public:
    // Gets the lines of one hand-off. Runs on the server's own thread, one hand-off at a time;
    // it must not wait for the UI thread (post the work there instead), since Stop may be called
    // from the UI thread and waits for a running call to end.
    using Receiver = std::function<void(std::vector<std::string> lines)>;

    // Stops first.
    virtual ~IHandOffServer() = default;

    // Starts receiving hand-offs for `topic`, taking over the topic from any earlier receiver.
    // Only processes of this user reach it. False with a one-line reason when it cannot serve.
    virtual bool Start(const std::string& topic, Receiver receiver, std::string& whyNot) = 0;

    // No Receiver call runs or begins after Stop returns. Stopping twice is harmless.
    virtual void Stop() = 0;
};

}  // namespace velquor
