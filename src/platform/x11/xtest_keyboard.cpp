/*
 * Turns named keys and text into XTEST key events. Both get their keycodes from binder_, which is
 * also passed keysDown_, the table of the keycode each named key is held with. Key fills that
 * table and tells journal_ of presses and releases; HeldKeycodes reports it and ReleaseKeys
 * empties it. TypeText releases each key it presses before going on, so it leaves nothing in the
 * table.
 */
#include "platform/x11/xtest_keyboard.h"

#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/keysym.h"

namespace velquor {
namespace {

unsigned long KeysymFor(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return XK_Return;
        case NamedKey::Backspace:
            return XK_BackSpace;
        case NamedKey::Tab:
            return XK_Tab;
        case NamedKey::Escape:
            return XK_Escape;
        case NamedKey::Delete:
            return XK_Delete;
        case NamedKey::Insert:
            return XK_Insert;
        case NamedKey::Home:
            return XK_Home;
        case NamedKey::End:
            return XK_End;
        case NamedKey::PageUp:
            return XK_Page_Up;
        case NamedKey::PageDown:
            return XK_Page_Down;
        case NamedKey::Left:
            return XK_Left;
        case NamedKey::Right:
            return XK_Right;
        case NamedKey::Up:
            return XK_Up;
        case NamedKey::Down:
            return XK_Down;
        case NamedKey::Space:
            return XK_space;
        case NamedKey::Menu:
            return XK_Menu;
        case NamedKey::VolumeUp:
            return XF86XK_AudioRaiseVolume;
        case NamedKey::VolumeDown:
            return XF86XK_AudioLowerVolume;
        case NamedKey::Mute:
            return XF86XK_AudioMute;
        case NamedKey::PlayPause:
            return XF86XK_AudioPlay;
        case NamedKey::Next:
            return XF86XK_AudioNext;
        case NamedKey::Prev:
            return XF86XK_AudioPrev;
        case NamedKey::BrowserBack:
            return XF86XK_Back;
        case NamedKey::BrowserForward:
            return XF86XK_Forward;
        case NamedKey::Ctrl:
            return XK_Control_L;
        case NamedKey::Shift:
            return XK_Shift_L;
        case NamedKey::Alt:
            return XK_Alt_L;
        case NamedKey::Super:
            return XK_Super_L;
        // F5 is four past F1 and so gives XK_F1 + 4, which is XK_F5. A new named key that is not a
        // function key needs a case of its own, or it would get a keysym counted from F1.
        default:
            // F1 to F12 follow each other in both orders.
            return XK_F1 + static_cast<unsigned long>(static_cast<int>(key) -
                                                      static_cast<int>(NamedKey::F1));
    }
}

}  // namespace

void XTestKeyboard::Key(NamedKey key, bool down) {
    unsigned& pressed = keysDown_[static_cast<std::size_t>(key)];
    // A release goes to the keycode that was pressed, even if the keymap changed in between;
    // otherwise the pressed one would stay down.
    const unsigned keycode =
        !down && pressed != 0 ? pressed : binder_.KeycodeFor(KeysymFor(key), keysDown_);
    // No keycode gives this keysym: return before the table, the journal or the server hears of
    // it.
    if (keycode == 0) {
        return;
    }
    // Set before the journal is told, because BeforeHolding saves the record from HeldKeycodes,
    // which reads this table. The press is sent only after that, so a run killed in between leaves
    // a record naming the key rather than a held key that no record names.
    pressed = down ? keycode : 0;
    if (down) {
        journal_.BeforeHolding();
    } else {
        journal_.AfterReleasing();
    }
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

std::size_t XTestKeyboard::TypeText(std::u32string_view text) {
    binder_.BeginCall();
    ServerKeymap keymap(display_);
    // Every character's place first, so that those the layout lacks are bound together.
    std::vector<KeycodeBinder::KeyPlace> places;
    // Characters without a place are kept too, with keycode 0, so that the second loop can count
    // them.
    places.reserve(text.size());
    unsigned shift = 0;
    for (const char32_t c : text) {
        const KeycodeBinder::KeyPlace place =
            binder_.PlaceFor(keymap, KeysymOfCharacter(c), keysDown_);
        // Shift is looked up once, at the first character that needs it, and before SendBindings,
        // so that a binding made for Shift itself goes out in the same change.
        if (place.shifted && shift == 0) {
            shift = binder_.PlaceFor(keymap, XK_Shift_L, keysDown_).keycode;
        }
        places.push_back(place);
    }
    // Must precede the key events: the server handles requests in order, and a newly bound keycode
    // gives its character only after the change.
    binder_.SendBindings(keymap);
    std::size_t skipped = 0;
    for (const KeycodeBinder::KeyPlace& place : places) {
        // Without a Shift keycode a shifted character would come out as its unshifted one, so it
        // is skipped and counted instead.
        if (place.keycode == 0 || (place.shifted && shift == 0)) {
            ++skipped;
            continue;
        }
        // Shift is held for one character at a time: "aB", with B on a shifted level, sends a
        // down, a up, Shift down, B's key down and up, Shift up.
        if (place.shifted) {
            XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, place.keycode, True, CurrentTime);
        XTestFakeKeyEvent(display_, place.keycode, False, CurrentTime);
        if (place.shifted) {
            XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        }
    }
    return skipped;
}

// Listed in the order of the named keys, not of pressing, so the same keys held give the same list
// and SaveRecord can tell that nothing changed.
std::vector<unsigned> XTestKeyboard::HeldKeycodes() const {
    std::vector<unsigned> held;
    for (const unsigned keycode : keysDown_) {
        if (keycode != 0) {
            held.push_back(keycode);
        }
    }
    return held;
}

// Zeroing each entry makes a second call send nothing. ReleaseLocked calls this before Unbind, so
// the keys go up while their keycodes still have the keysyms they were pressed with; the journal
// is not told, as the record is removed right after.
void XTestKeyboard::ReleaseKeys() {
    for (unsigned& keycode : keysDown_) {
        if (keycode != 0) {
            XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
            keycode = 0;
        }
    }
}

}  // namespace velquor
