/*
 * Brings queued calls onto the UI thread: the queue's wake hook posts a message to a hidden
 * message-only window, whose procedure then serves what is pending. The other hook tells the queue
 * whether the caller is already on that thread.
 */
#include "ui/win32/ui_sync_win32.h"

namespace velquor {
namespace {

constexpr wchar_t kClassName[] = L"VelquorUiSync";
constexpr UINT kWake = WM_APP + 1;

}  // namespace

Win32UiSync::Win32UiSync(std::chrono::milliseconds startBound)
    : UiCallQueue(startBound, UiThreadHooks{[this] { return GetCurrentThreadId() == uiThread_; },
                                            [this] { PostMessageW(window_, kWake, 0, 0); }}),
      uiThread_(GetCurrentThreadId()) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowClass<Win32UiSync>::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, this);
}

Win32UiSync::~Win32UiSync() {
    // Shutdown begins while the window still exists, since the wake hook posts to it.
    BeginShutdown();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

LRESULT Win32UiSync::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWake) {
        ServePending();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace velquor
