#pragma once

#include <string>

namespace velquor {

// The activity log. WriteLog may be called from any thread; it writes only while the gate is
// open and never waits for the UI thread.
class ILog {
public:
    virtual ~ILog() = default;
    // Cheap and lock-free: readers on connection threads decide from it whether a request
    // will have to wait for the UI thread.
    virtual bool GateOpen() const = 0;
    virtual void WriteLog(const std::string& text) = 0;
};

}  // namespace velquor
