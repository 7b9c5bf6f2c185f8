#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace velquor::test {

// A message a window of the test received, with the point it carried (client coordinates for
// button messages, screen coordinates for the wheels) and the key code for key messages (the
// UTF-16 unit for WM_CHAR).
struct ReceivedMessage {
    UINT message = 0;
    int x = 0;
    int y = 0;
    WPARAM wParam = 0;
};

// A plain top-level window on the visible desktop that records the mouse and key messages it
// gets, so that injected input can be seen arriving where the cursor stands.
class TargetWindow {
public:
    TargetWindow(int left, int top, int width, int height);
    ~TargetWindow();
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;

    HWND Handle() const { return window_; }
    // Pumps this thread's messages until `done` holds or about five seconds have passed;
    // returns whether it held.
    bool PumpUntil(const std::function<bool()>& done);
    const std::vector<ReceivedMessage>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    std::vector<ReceivedMessage> messages_;
};

// Pumps messages until `done` holds or about five seconds have passed.
bool PumpMessagesUntil(const std::function<bool()>& done);

}  // namespace velquor::test
