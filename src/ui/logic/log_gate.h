#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Log lines on their way from any thread to the UI thread, which appends them when it gets to
// them: a writer never waits for the UI thread, so a busy UI thread cannot hold up requests.
// A UI thread that falls behind by `capacity` lines loses the lines after those, counted, so
// that the log can say how many are missing once it catches up.
template <typename Line>
class PendingLines {
public:
    static constexpr std::size_t kDefaultCapacity = 1000;

    enum class Added {
        First,    // nothing was waiting: the UI thread needs a wake-up
        Queued,   // a wake-up is on its way already
        Dropped,  // the queue is full
    };
    struct Taken {
        std::vector<Line> lines;
        // Lines dropped since the last take; all of them came after `lines`.
        std::size_t dropped = 0;
    };

    explicit PendingLines(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    Added Add(Line line) {
        const std::lock_guard lock(mutex_);
        if (lines_.size() >= capacity_) {
            ++dropped_;
            return Added::Dropped;
        }
        lines_.push_back(std::move(line));
        return lines_.size() == 1 ? Added::First : Added::Queued;
    }

    Taken Take() {
        Taken taken;
        const std::lock_guard lock(mutex_);
        taken.lines.swap(lines_);
        taken.dropped = std::exchange(dropped_, 0);
        return taken;
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::vector<Line> lines_;
    std::size_t dropped_ = 0;
};
using PendingLogLines = PendingLines<std::string>;

// The log's note about lines lost to a full queue: "(12 log lines dropped)".
std::string DroppedLinesText(std::size_t count);

// The locale's time separator, read from its time pattern in the toolkit's notation
// ("HH:mm:ss", "h.mm.ss AP", "HH' h 'mm"): the literal text between the hour and the minute
// field, quotes removed; empty when they touch; a colon when the pattern has no such pair.
std::string TimeSeparatorFromTimeFormat(std::string_view pattern);

// One log line: the time stamp, then the text unchanged.
std::string LogLineText(const LocalDateTime& time, std::string_view timeSeparator,
                        std::string_view text);

}  // namespace velquor
