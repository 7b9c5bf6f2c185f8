#pragma once

#include <string>

namespace velquor {

// The activity log. WriteLog may be called from any thread; it writes only while the gate is
// open and never waits for the UI thread.
class ILog {
public:
    virtual ~ILog() = default;
    // Cheap and lock-free: connection threads decide from it whether to build a line at all.
    virtual bool GateOpen() const = 0;
    virtual void WriteLog(const std::string& text) = 0;
};

}  // namespace velquor
