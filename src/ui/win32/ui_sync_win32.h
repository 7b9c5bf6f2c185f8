#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>

#include "ui/logic/ui_call_queue.h"

namespace velquor {

// The synchronised call of the Win32 front end: a thread hands an operation to the UI thread
// and waits until it has run; on the UI thread it runs at once. A message-only window wakes the
// UI thread, so queued operations run from the main loop and from the loops of modal dialogs
// alike; ServePending runs them from a stop that waits for connections. A UI thread that does
// not take the operation up within the bound makes Call throw ServiceUnavailable without
// running it (see UiCallQueue). Once shutdown has begun, waiting and new calls from other
// threads return at once without running.
class Win32UiSync {
public:
    // Created on the UI thread.
    explicit Win32UiSync(std::chrono::milliseconds startBound = UiCallQueue::kDefaultStartBound);
    ~Win32UiSync();
    Win32UiSync(const Win32UiSync&) = delete;
    Win32UiSync& operator=(const Win32UiSync&) = delete;

    // True when the operation ran; an exception it raised reaches the caller.
    bool Call(const std::function<void()>& operation);
    // The same for callers that are not serving a request and must not give up (the server's
    // lifecycle): no bound on the wait.
    bool CallWithoutBound(const std::function<void()>& operation);
    // Runs the queued operations; does nothing off the UI thread.
    void ServePending();
    void BeginShutdown();
    bool OnUiThread() const { return GetCurrentThreadId() == uiThread_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Call(const std::function<void()>& operation,
              std::optional<std::chrono::milliseconds> startBound);

    DWORD uiThread_;
    HWND window_ = nullptr;
    UiCallQueue queue_;
};

}  // namespace velquor
