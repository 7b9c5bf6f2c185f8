#pragma once

#include <functional>

namespace velquor {

enum class PowerEvent { Suspend, Standby, Resume };

// Called once the program has acted on an event (the server stopped or started). A source that
// holds the system back until then lets it go on; destroying it uncalled does the same. Callable
// from any thread.
using PowerEventDone = std::function<void()>;

// The system's suspend and resume notices. The callback may run on any thread the source
// chooses; it must not block that thread for long.
class IPowerEvents {
public:
    virtual ~IPowerEvents() = default;
    // False when the system offers no such notices; the program then runs on without them.
    virtual bool Start(std::function<void(PowerEvent, PowerEventDone)> callback) = 0;
    // No callback runs after Stop returns.
    virtual void Stop() = 0;
};

}  // namespace velquor
