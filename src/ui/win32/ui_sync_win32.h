#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace velquor {

// The synchronised call of the Win32 front end: a thread hands an operation to the UI thread
// and waits until it has run; on the UI thread it runs at once. A message-only window wakes the
// UI thread, so queued operations run from the main loop and from the loops of modal dialogs
// alike; ServePending runs them from a stop that waits for connections. Once shutdown has
// begun, waiting and new calls from other threads return at once without running.
class Win32UiSync {
public:
    // Created on the UI thread.
    Win32UiSync();
    ~Win32UiSync();
    Win32UiSync(const Win32UiSync&) = delete;
    Win32UiSync& operator=(const Win32UiSync&) = delete;

    // True when the operation ran; an exception it raised reaches the caller.
    bool Call(const std::function<void()>& operation);
    // Runs the queued operations; does nothing off the UI thread.
    void ServePending();
    void BeginShutdown();
    bool OnUiThread() const { return GetCurrentThreadId() == uiThread_; }

private:
    struct Job {
        const std::function<void()>* operation = nullptr;
        bool finished = false;
        bool ran = false;
        std::exception_ptr error;
    };
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD uiThread_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool shuttingDown_ = false;
};

}  // namespace velquor
