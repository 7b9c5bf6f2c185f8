#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "common/timestamp.h"

namespace velquor {

// Whether WriteLog writes: "/debug" given and the "&Logging" box ticked. Connection threads
// read it without asking the UI thread, which keeps it current when the box changes.
class LogGate {
public:
    void SetDebugMode(bool on) { debugMode_.store(on, std::memory_order_relaxed); }
    void SetLogging(bool ticked) { logging_.store(ticked, std::memory_order_relaxed); }
    bool DebugMode() const { return debugMode_.load(std::memory_order_relaxed); }
    bool Open() const {
        return debugMode_.load(std::memory_order_relaxed) &&
               logging_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<bool> debugMode_{false};
    std::atomic<bool> logging_{true};
};

// The locale's time separator, read from its time pattern in the toolkit's notation
// ("HH:mm:ss", "h.mm.ss AP", "HH' h 'mm"): the literal text between the hour and the minute
// field, quotes removed; empty when they touch; a colon when the pattern has no such pair.
std::string TimeSeparatorFromTimeFormat(std::string_view pattern);

// One log line: the time stamp, then the text unchanged.
std::string LogLineText(const LocalDateTime& time, std::string_view timeSeparator,
                        std::string_view text);

}  // namespace velquor
