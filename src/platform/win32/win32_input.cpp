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
    if (button == MouseButton::Middle) {
        return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP);
    }
    return MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
}

void Win32Input::Button(MouseButton button, bool down) {
    const CursorPoint at = GetCursorPos();
    mouse_event(ButtonFlags(button, down), static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), 0,
                0);
}

void Win32Input::Wheel(std::int32_t delta) {
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta), 0);
}

void Win32Input::HorizontalWheel(std::int32_t delta) {
    mouse_event(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(delta), 0);
}

std::uint8_t Win32Input::KeyCode(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return VK_RETURN;
        case NamedKey::Backspace:
            return VK_BACK;
        case NamedKey::Tab:
            return VK_TAB;
        case NamedKey::Escape:
            return VK_ESCAPE;
        case NamedKey::Delete:
            return VK_DELETE;
        case NamedKey::Insert:
            return VK_INSERT;
        case NamedKey::Home:
            return VK_HOME;
        case NamedKey::End:
            return VK_END;
        case NamedKey::PageUp:
            return VK_PRIOR;
        case NamedKey::PageDown:
            return VK_NEXT;
        case NamedKey::Left:
            return VK_LEFT;
        case NamedKey::Right:
            return VK_RIGHT;
        case NamedKey::Up:
            return VK_UP;
        case NamedKey::Down:
            return VK_DOWN;
        case NamedKey::Space:
            return VK_SPACE;
        case NamedKey::Menu:
            return VK_APPS;
        case NamedKey::VolumeUp:
            return VK_VOLUME_UP;
        case NamedKey::VolumeDown:
            return VK_VOLUME_DOWN;
        case NamedKey::Mute:
            return VK_VOLUME_MUTE;
        case NamedKey::PlayPause:
            return VK_MEDIA_PLAY_PAUSE;
        case NamedKey::Next:
            return VK_MEDIA_NEXT_TRACK;
        case NamedKey::Prev:
            return VK_MEDIA_PREV_TRACK;
        case NamedKey::BrowserBack:
            return VK_BROWSER_BACK;
        case NamedKey::BrowserForward:
            return VK_BROWSER_FORWARD;
        case NamedKey::Ctrl:
            return VK_CONTROL;
        case NamedKey::Shift:
            return VK_SHIFT;
        case NamedKey::Alt:
            return VK_MENU;
        case NamedKey::Super:
            return VK_LWIN;
        default:
            return static_cast<std::uint8_t>(
                VK_F1 + (static_cast<int>(key) - static_cast<int>(NamedKey::F1)));
    }
}

namespace {

// The keys of the navigation block and the Windows keys sit on the keyboard's extended part;
// without the flag, a program reading scan codes takes them for the number pad's.
bool IsExtendedKey(std::uint8_t vk) {
    switch (vk) {
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_APPS:
        case VK_LWIN:
            return true;
        default:
            return false;
    }
}

INPUT KeyInput(std::uint8_t vk, bool down) {
    // Back and Forward have always gone as the key code alone, without a scan code; browsers
    // act on the key code.
    const bool browserKey = vk == VK_BROWSER_BACK || vk == VK_BROWSER_FORWARD;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = browserKey ? 0 : static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags =
        (down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

INPUT UnitInput(wchar_t unit, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = static_cast<WORD>(unit);
    input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
    return input;
}

}  // namespace

void Win32Input::Key(NamedKey key, bool down) {
    INPUT input = KeyInput(KeyCode(key), down);
    SendInput(1, &input, sizeof(INPUT));
}

std::size_t Win32Input::TypeText(std::u32string_view text) {
    std::size_t skipped = 0;
    for (const char32_t c : text) {
        INPUT inputs[4]{};
        UINT count = 0;
        if (c == U'\n' || c == U'\t') {
            // As the keys themselves: a program that reads key codes sees Enter and Tab.
            const std::uint8_t vk = c == U'\n' ? VK_RETURN : VK_TAB;
            inputs[count++] = KeyInput(vk, true);
            inputs[count++] = KeyInput(vk, false);
        } else if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            const auto high = static_cast<wchar_t>(0xD800 + (v >> 10));
            const auto low = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
            inputs[count++] = UnitInput(high, true);
            inputs[count++] = UnitInput(high, false);
            inputs[count++] = UnitInput(low, true);
            inputs[count++] = UnitInput(low, false);
        } else {
            inputs[count++] = UnitInput(static_cast<wchar_t>(c), true);
            inputs[count++] = UnitInput(static_cast<wchar_t>(c), false);
        }
        // Refused as a whole when another desktop or a more privileged window has the input.
        if (SendInput(count, inputs, sizeof(INPUT)) != count) {
            ++skipped;
        }
    }
    return skipped;
}

ScreenSize Win32Input::PrimaryScreenSize() {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace velquor
