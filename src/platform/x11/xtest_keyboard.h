#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "platform/x11/held_input_record.h"
#include "platform/x11/keycode_binder.h"

namespace velquor {

// The keyboard's events through XTEST: named keys pressed and released, and text typed as
// keysyms, each on the keycode the keymap has for it or one bound to it. Its owner serialises
// the calls on the one connection.
class XTestKeyboard {
public:
    XTestKeyboard(Display* display, IHeldInputJournal& journal)
        : display_(display), journal_(journal), binder_(display, journal) {}

    void Key(NamedKey key, bool down);
    std::size_t TypeText(std::u32string_view text);

    // The keycodes held down now, for the record.
    std::vector<unsigned> HeldKeycodes() const;
    std::vector<HeldInput::BoundKeycode> Bound() const { return binder_.Bound(); }
    void ReleaseKeys();
    void Unbind() { binder_.Unbind(); }

private:
    Display* display_;
    IHeldInputJournal& journal_;
    KeycodeBinder binder_;
    // The keycode each key was pressed with (0: up).
    std::array<unsigned, kNamedKeyCount> keysDown_{};
};

}  // namespace velquor
