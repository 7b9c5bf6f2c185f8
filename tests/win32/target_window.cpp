/*
 * Creates a topmost window that logs the mouse and key input it receives, and pumps the calling
 * thread's messages so that this input arrives. The constructor passes `this` through window
 * creation to WindowProc, which appends to messages_ whenever a pump dispatches input.
 */
#include "target_window.h"

#include <windowsx.h>

namespace velquor::test {
namespace {

constexpr wchar_t kClassName[] = L"VelquorTestTarget";

}  // namespace

bool PumpMessagesUntil(const std::function<bool()>& done) {
    // A bounded number of short waits: enough for Wine to route input through its server.
    for (int round = 0; round < 500; ++round) {
        MSG message;
        // Drain the queue before waiting: MsgWaitForMultipleObjects wakes for new input, not for
        // messages an earlier peek already saw.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        // Sleeps at most 10 ms, so 500 rounds wait up to 5 s; steady message traffic ends the
        // waits early and uses up the rounds sooner.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
}

TargetWindow::TargetWindow(int left, int top, int width, int height) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // For a second window in the process this fails because the class exists already, and creation
    // uses that class.
    RegisterClassW(&windowClass);
    window_ =
        CreateWindowExW(WS_EX_TOPMOST, kClassName, L"Velquor test target", WS_POPUP | WS_VISIBLE,
                        left, top, width, height, nullptr, nullptr, windowClass.hInstance, this);
    SetForegroundWindow(window_);
    SetFocus(window_);
    PumpUntil([this] { return GetForegroundWindow() == window_ && IsWindowVisible(window_); });
}

TargetWindow::~TargetWindow() {
    DestroyWindow(window_);
}

bool TargetWindow::PumpUntil(const std::function<bool()>& done) {
    return PumpMessagesUntil(done);
}

LRESULT CALLBACK TargetWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the object pointer passed to CreateWindowExW; until then `self` is null, hence the
    // check before recording.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TargetWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CHAR:
            if (self != nullptr) {
                // For key messages x and y are just the halves of lParam (repeat count, scan code
                // and flags), not a point.
                self->messages_.push_back(
                    {message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam});
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace velquor::test
