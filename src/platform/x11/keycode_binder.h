#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "common/rate_budget.h"
#include "platform/x11/held_input_record.h"
#include "platform/x11/server_keymap.h"

namespace velquor {

// Finds the keycode for a keysym in the server's keymap and, for a keysym the layout lacks,
// binds a spare keycode to it: a free one, else the least recently used one of ours. The
// bindings stay until the keycode is wanted for another keysym or Unbind puts back what the
// keycodes held before. Its owner serialises the calls on the one connection.
class KeycodeBinder {
public:
    // A keycode that gives a keysym, and whether Shift must be held for it. keycode 0: none.
    struct KeyPlace {
        unsigned keycode = 0;
        bool shifted = false;
    };

    KeycodeBinder(Display* display, IHeldInputJournal& journal)
        : display_(display), journal_(journal) {}

    // Starts a call that presses keys. A keycode used in the current call is never given
    // another keysym within it: a client that reads the keymap after the change would take the
    // earlier press for the new symbol.
    void BeginCall() { ++call_; }
    // Where `keymap` has the keysym unshifted or shifted; else a spare keycode given to it in
    // `keymap`, never one of `held`, which SendBindings then sends.
    KeyPlace PlaceFor(ServerKeymap& keymap, unsigned long keysym, std::span<const unsigned> held);
    // Records the bindings that PlaceFor made in `keymap`, then sends them as one keyboard-map
    // change: every change reaches every X client, and toolkits re-read the whole map for each,
    // so a change per character made a typing burst a load on the whole desktop.
    void SendBindings(ServerKeymap& keymap);
    // The keycode for one key in a call of its own, bound if need be.
    unsigned KeycodeFor(unsigned long keysym, std::span<const unsigned> held);

    std::vector<HeldInput::BoundKeycode> Bound() const;
    // Gives every keycode of ours back what it held before, in one change.
    void Unbind();

private:
    // Keycodes bound to a keysym that the keymap lacked, least recently used first, with the
    // call that last used each.
    struct Binding {
        unsigned keycode = 0;
        unsigned long keysym = 0;
        // What the keycode held before we first bound it, put back on close.
        std::vector<unsigned long> before;
        std::uint64_t lastCall = 0;
    };
    // Waits, when need be, for the turn of this call's keyboard-map change.
    void Pace();

    Display* display_;
    IHeldInputJournal& journal_;
    std::vector<Binding> bindings_;
    std::uint64_t call_ = 0;
    // Keyboard-map changes, at most one a call, are paced: each reaches every X client, which
    // re-reads the whole map, and phones typing more distinct missing characters than there
    // are free keycodes make a change nearly every call. Unpaced, a few clients typing made
    // Qt's thread (ours and every other program's) fall seconds behind on those notices. Ten
    // a second is more than a person typing a language the layout lacks needs.
    RateBudget keymapChanges_{10, 20};
    std::uint64_t budgetCall_ = 0;
    bool reportedPacing_ = false;
    bool reportedNoSpareKeycode_ = false;
};

}  // namespace velquor
