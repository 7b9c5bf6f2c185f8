#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <limits>
#include <vector>

namespace velquor {

// The server's keymap, read once for a run of keys and kept up to date with our own bindings.
// Read from the server rather than through Xlib's cache, which only processing events would
// bring up to date, so that a layout switch is seen at once. Looked up in the core protocol's
// view (one round trip with a small reply); changed in XKB's own terms, read only when a
// change is due: the core view of a key is lossy (a function key's Ctrl+Alt level, its type),
// so writing keys back through it would change the keys it only meant to keep.
class ServerKeymap {
public:
    explicit ServerKeymap(Display* display);
    ~ServerKeymap();
    ServerKeymap(const ServerKeymap&) = delete;
    ServerKeymap& operator=(const ServerKeymap&) = delete;

    bool Valid() const { return core_ != nullptr && per_ > 0; }
    bool Has(unsigned keycode) const {
        return Valid() && static_cast<int>(keycode) >= min_ && static_cast<int>(keycode) <= max_;
    }
    // Whether any keycode gives the keysym, at any level.
    bool Holds(KeySym keysym) const;
    // The keycode holding `keysym` in `column` (1: with Shift), 0 when none does.
    unsigned Find(KeySym keysym, int column) const;
    // Whether the keycode gives the keysym, unshifted or shifted.
    bool Carries(unsigned keycode, KeySym keysym) const;
    // The highest keycode with no keysym at all (keymaps seldom assign anything up there).
    unsigned FreeKeycode() const;
    // The keycode's keysyms without the trailing NoSymbols.
    std::vector<unsigned long> Row(unsigned keycode) const;
    // Gives the keycode these keysyms, one a level of one group (none: no group, as a spare
    // keycode has). Changes our copy only; SendChanges hands what changed to the server.
    bool Set(unsigned keycode, const std::vector<unsigned long>& keysyms);
    bool HasChanges() const { return changedFirst_ <= changedLast_; }
    // One request for every keycode changed since the last: the range from the first to the
    // last, the keycodes in between written as the server has them. False when none changed.
    bool SendChanges();

private:
    std::size_t Index(int code, int column) const {
        return static_cast<std::size_t>(code - min_) * static_cast<std::size_t>(per_) +
               static_cast<std::size_t>(column);
    }
    KeySym At(int code, int column) const {
        return column < per_ ? core_[Index(code, column)] : NoSymbol;
    }
    KeySym& Slot(int code, int column) { return core_[Index(code, column)]; }

    Display* display_;
    int min_ = 0;
    int max_ = 0;
    int per_ = 0;
    KeySym* core_ = nullptr;
    XkbDescPtr xkb_ = nullptr;
    unsigned changedFirst_ = std::numeric_limits<unsigned>::max();
    unsigned changedLast_ = 0;
};

}  // namespace velquor
