#include "platform/win32/win32_input.h"

#include <windows.h>

namespace velquor {
namespace {

// Sums wrap in 32-bit two's complement, as the request's arithmetic does.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

CursorPoint Win32Input::GetCursorPos() {
    POINT point{};
    ::GetCursorPos(&point);
    return {point.x, point.y};
}

void Win32Input::SetCursorPos(std::int32_t x, std::int32_t y) {
    ::SetCursorPos(x, y);
}

void Win32Input::MoveRelative(std::int32_t dx, std::int32_t dy) {
    // A relative mouse_event would get the system's pointer acceleration; the phone's page
    // already shapes its motion, so the move is made absolute from the position just read.
    const std::lock_guard<std::mutex> lock(moveLock_);
    const CursorPoint at = GetCursorPos();
    ::SetCursorPos(WrappingAdd(at.x, dx), WrappingAdd(at.y, dy));
}

std::uint32_t Win32Input::ButtonFlags(MouseButton button, bool down) {
    // The position travels with the event as absolute coordinates but without the move flag:
    // the button acts where the cursor stands.
    if (button == MouseButton::Right) {
        return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
    }
    return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
}

std::uint8_t Win32Input::KeyCode(BrowserKey key) {
    return key == BrowserKey::Forward ? VK_BROWSER_FORWARD : VK_BROWSER_BACK;
}

void Win32Input::Button(MouseButton button, bool down) {
    const CursorPoint at = GetCursorPos();
    mouse_event(ButtonFlags(button, down), static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), 0,
                0);
}

void Win32Input::Wheel(std::int32_t delta) {
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta), 0);
}

void Win32Input::Key(BrowserKey key, bool down) {
    keybd_event(KeyCode(key), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
}

ScreenSize Win32Input::PrimaryScreenSize() {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace velquor
