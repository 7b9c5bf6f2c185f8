#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

#include "ui/logic/ui_call_queue.h"

namespace velquor {

// The program's synchronised call: a thread hands an operation to the UI thread (Qt's main
// thread) and waits until it has run; on the UI thread it runs at once. Queued operations run
// from the event loop, from nested loops of modal dialogs, and from ServePending, which a stop
// on the UI thread calls while it waits for connections that wait here. A UI thread that does
// not take the operation up within the bound makes Call throw ServiceUnavailable without
// running it (see UiCallQueue). Once shutdown has begun, waiting and new calls from other
// threads return at once without running, so nothing hangs.
class UiSync final : public QObject {
public:
    // Created on the UI thread.
    explicit UiSync(std::chrono::milliseconds startBound = UiCallQueue::kDefaultStartBound,
                    QObject* parent = nullptr);
    ~UiSync() override;

    // True when the operation ran; an exception it raised reaches the caller.
    bool Call(const std::function<void()>& operation);
    // The same for callers that are not serving a request and must not give up (the server's
    // lifecycle): no bound on the wait.
    bool CallWithoutBound(const std::function<void()>& operation);
    // Runs what is queued when called on the UI thread; does nothing elsewhere.
    void ServePending();
    void BeginShutdown();

    bool OnUiThread() const;

private:
    bool Call(const std::function<void()>& operation,
              std::optional<std::chrono::milliseconds> startBound);

    UiCallQueue queue_;
};

}  // namespace velquor
