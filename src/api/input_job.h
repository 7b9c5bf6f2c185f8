#pragma once

#include <functional>

#include "platform/input.h"

namespace velquor {

// The events of one request, run as a whole on the thread that owns the input backend.
struct InputJob {
    // Runs on the input thread, after every job submitted before it.
    std::function<void(IInput&)> run;
    // Called exactly once, from any thread: true once the events were handed to the system,
    // false when they were not within the queue's bound (they may then never run at all).
    std::function<void(bool handedOver)> done;
    // A release: it runs even when it is refused or the queue is full, so that no button is
    // left held because its release came while the system was slow.
    bool alwaysRuns = false;
};

// Where input requests go. Submit never blocks: the connection threads must keep serving
// whatever the window system does.
class IInputQueue {
public:
    virtual ~IInputQueue() = default;
    virtual void Submit(InputJob job) = 0;
};

}  // namespace velquor
