/*
 * Translates the program's mouse buttons and named keys into Linux evdev codes, which stand for a
 * key's position and not for the character it types. Both overloads are plain switches that keep
 * no state, so they can be called from several threads at once. Neither has a default case, so a
 * compiler with its switch warning on can point out an enumerator that was added without a code. A
 * value that matches no case leaves the switch for the return after it.
 */
#include "platform/linux/evdev_codes.h"

#include <linux/input-event-codes.h>

namespace velquor {

std::uint32_t EvdevCodeOf(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return BTN_LEFT;
        case MouseButton::Right:
            return BTN_RIGHT;
        case MouseButton::Middle:
            return BTN_MIDDLE;
    }
    // Reached only by a value that is none of the cases above; the result is still a real button.
    return BTN_LEFT;
}

std::uint32_t EvdevCodeOf(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return KEY_ENTER;
        case NamedKey::Backspace:
            return KEY_BACKSPACE;
        case NamedKey::Tab:
            return KEY_TAB;
        case NamedKey::Escape:
            return KEY_ESC;
        case NamedKey::Delete:
            return KEY_DELETE;
        case NamedKey::Insert:
            return KEY_INSERT;
        case NamedKey::Home:
            return KEY_HOME;
        case NamedKey::End:
            return KEY_END;
        case NamedKey::PageUp:
            return KEY_PAGEUP;
        case NamedKey::PageDown:
            return KEY_PAGEDOWN;
        case NamedKey::Left:
            return KEY_LEFT;
        case NamedKey::Right:
            return KEY_RIGHT;
        case NamedKey::Up:
            return KEY_UP;
        case NamedKey::Down:
            return KEY_DOWN;
        case NamedKey::F1:
            return KEY_F1;
        case NamedKey::F2:
            return KEY_F2;
        case NamedKey::F3:
            return KEY_F3;
        case NamedKey::F4:
            return KEY_F4;
        case NamedKey::F5:
            return KEY_F5;
        case NamedKey::F6:
            return KEY_F6;
        case NamedKey::F7:
            return KEY_F7;
        case NamedKey::F8:
            return KEY_F8;
        case NamedKey::F9:
            return KEY_F9;
        case NamedKey::F10:
            return KEY_F10;
        case NamedKey::F11:
            return KEY_F11;
        case NamedKey::F12:
            return KEY_F12;
        case NamedKey::Space:
            return KEY_SPACE;
        // Standard XKB keymaps for evdev put the Menu keysym, the context menu key, on
        // KEY_COMPOSE; KEY_MENU is a different key.
        case NamedKey::Menu:
            return KEY_COMPOSE;
        case NamedKey::VolumeUp:
            return KEY_VOLUMEUP;
        case NamedKey::VolumeDown:
            return KEY_VOLUMEDOWN;
        case NamedKey::Mute:
            return KEY_MUTE;
        case NamedKey::PlayPause:
            return KEY_PLAYPAUSE;
        case NamedKey::Next:
            return KEY_NEXTSONG;
        case NamedKey::Prev:
            return KEY_PREVIOUSSONG;
        case NamedKey::BrowserBack:
            return KEY_BACK;
        case NamedKey::BrowserForward:
            return KEY_FORWARD;
        // The enumerators name no side, so each modifier takes the left key of its pair.
        case NamedKey::Ctrl:
            return KEY_LEFTCTRL;
        case NamedKey::Shift:
            return KEY_LEFTSHIFT;
        case NamedKey::Alt:
            return KEY_LEFTALT;
        case NamedKey::Super:
            return KEY_LEFTMETA;
    }
    // KEY_RESERVED is 0, which stands for no key.
    return KEY_RESERVED;
}

}  // namespace velquor
