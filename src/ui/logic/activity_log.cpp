/*
 * Passes each line through the gate, stamps it, and either appends it at once on the UI thread or
 * parks it in pending_ for a posted drain. Both routes end in Append, which formats the line and
 * calls the append hook.
 */
#include "ui/logic/activity_log.h"

#include <utility>

namespace velquor {

ActivityLog::ActivityLog(UiCallQueue& ui, bool debugMode, std::string timeSeparator, Hooks hooks)
    : ui_(ui), timeSeparator_(std::move(timeSeparator)), hooks_(std::move(hooks)) {
    gate_.SetDebugMode(debugMode);
}

void ActivityLog::WriteLog(const std::string& text) {
    if (!gate_.Open()) {
        return;
    }
    // The time of the call, not of the moment the UI thread gets to the line.
    Entry entry{hooks_.now(), text};
    // Lines already queued by other threads go first, so they stay above this one.
    if (ui_.OnUiThread()) {
        AppendPending();
        Append(entry.time, entry.text);
        return;
    }
    if (pending_.Add(std::move(entry)) == PendingLines<Entry>::Added::First) {
        ui_.Post([this] { AppendPending(); });
    }
}

void ActivityLog::AppendPending() {
    const PendingLines<Entry>::Taken taken = pending_.Take();
    for (const Entry& entry : taken.lines) {
        Append(entry.time, entry.text);
    }
    // The note about dropped lines follows the batch and carries the time of the drain.
    if (taken.dropped > 0) {
        Append(hooks_.now(), DroppedLinesText(taken.dropped));
    }
}

void ActivityLog::Append(const LocalDateTime& time, const std::string& text) {
    hooks_.append(LogLineText(time, timeSeparator_, text));
}

}  // namespace velquor
