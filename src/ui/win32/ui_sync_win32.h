#pragma once

#include <windows.h>

#include <chrono>

#include "ui/logic/ui_call_queue.h"
#include "ui/win32/window_class.h"

namespace velquor {

// The synchronised call on Win32: the UI thread is the thread the object was created on, and a
// message to a message-only window wakes it, so queued operations run from the main loop and
// from the loops of modal dialogs alike.
class Win32UiSync final : public UiCallQueue {
public:
    // Created on the UI thread.
    explicit Win32UiSync(std::chrono::milliseconds startBound = UiCallQueue::kDefaultStartBound);
    ~Win32UiSync() override;

private:
    friend class WindowClass<Win32UiSync>;

    HWND Handle() const { return window_; }
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    DWORD uiThread_;
    HWND window_ = nullptr;
};

}  // namespace velquor
