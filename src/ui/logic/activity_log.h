#pragma once

#include <functional>
#include <string>

#include "common/log.h"
#include "common/timestamp.h"
#include "ui/logic/log_gate.h"
#include "ui/logic/ui_call_queue.h"

namespace velquor {

// The activity log behind every front end's memo. The time of a line is taken on the calling
// thread, before anything waits; it is formatted, and the line appended, on the UI thread. A
// writer off the UI thread never waits for it (see PendingLines): its line is queued and the UI
// thread is asked, once per batch, to append what has come.
class ActivityLog : public ILog {
public:
    struct Hooks {
        // Appends one finished line to the memo; on the UI thread.
        std::function<void(const std::string& line)> append;
        // Local date and time to the millisecond; the system's clock unless a test sets one.
        std::function<LocalDateTime()> now = CurrentLocalDateTime;
    };

    ActivityLog(UiCallQueue& ui, bool debugMode, std::string timeSeparator, Hooks hooks);

    bool GateOpen() const override { return gate_.Open(); }
    void WriteLog(const std::string& text) override;

    bool DebugMode() const { return gate_.DebugMode(); }
    // The "&Logging" box changed; on the UI thread.
    void SetLogging(bool ticked) { gate_.SetLogging(ticked); }

private:
    struct Entry {
        LocalDateTime time;
        std::string text;
    };

    void AppendPending();
    void Append(const LocalDateTime& time, const std::string& text);

    UiCallQueue& ui_;
    LogGate gate_;
    PendingLines<Entry> pending_;
    const std::string timeSeparator_;
    const Hooks hooks_;
};

}  // namespace velquor
