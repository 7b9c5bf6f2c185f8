#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velquor {

struct CursorPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

enum class MouseButton { Left, Right, Middle };

// The keys that the phone's keyboard names, then the browser's Back and Forward (which
// "/backfw.api" presses); the last four are the modifiers.
enum class NamedKey {
    Enter,
    Backspace,
    Tab,
    Escape,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Space,
    Menu,
    VolumeUp,
    VolumeDown,
    Mute,
    PlayPause,
    Next,
    Prev,
    BrowserBack,
    BrowserForward,
    Ctrl,
    Shift,
    Alt,
    Super,
};
constexpr std::size_t kNamedKeyCount = static_cast<std::size_t>(NamedKey::Super) + 1;

// Injected input. The program calls it from one input thread (InputQueue), which keeps the
// events in order; every method is still thread-safe. Positions are desktop coordinates across
// all monitors.
class IInput {
public:
    virtual ~IInput() = default;
    virtual CursorPoint GetCursorPos() = 0;
    virtual void SetCursorPos(std::int32_t x, std::int32_t y) = 0;
    // Applied by the system relative to wherever the cursor is when the event arrives, so two
    // moves that arrive together both take effect.
    virtual void MoveRelative(std::int32_t dx, std::int32_t dy) = 0;
    // Pressed or released where the cursor stands; the cursor does not move.
    virtual void Button(MouseButton button, bool down) = 0;
    // 120 per notch away from the user; negative turns toward the user.
    virtual void Wheel(std::int32_t delta) = 0;
    // 120 per notch to the right; negative to the left.
    virtual void HorizontalWheel(std::int32_t delta) = 0;
    // Pressed (`down`) or released. A backend remembers which keys it holds, so that closing
    // it lets go of them.
    virtual void Key(NamedKey key, bool down) = 0;
    // Types each character as itself, whatever the keyboard layout: "\n" as Enter, "\t" as
    // Tab; the caller has removed every other control character. Answers how many characters
    // the system could not type (they are skipped).
    virtual std::size_t TypeText(std::u32string_view text) = 0;
    virtual ScreenSize PrimaryScreenSize() = 0;
    // Hands the events of the calls before it to the system. The calls themselves may keep
    // them back, so that a burst costs one hand-over; a caller answers its client only after
    // this. May block for as long as the system does not take them.
    virtual void Flush() = 0;
};

}  // namespace velquor
