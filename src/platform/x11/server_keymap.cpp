/*
 * Keeps two copies of the X server's key table: the core one, fetched on construction and used for
 * the lookups, and an XKB one, fetched by the first Set that needs it. Set edits both, so later
 * lookups see the new keysyms at once, and widens the range from changedFirst_ to changedLast_.
 * The server learns of the edits only when SendChanges sends that range and empties it.
 */
#include "platform/x11/server_keymap.h"

#include <algorithm>
#include <cstddef>

namespace velquor {

ServerKeymap::ServerKeymap(Display* display) : display_(display) {
    XDisplayKeycodes(display, &min_, &max_);
    // One row of per_ keysyms for each keycode: a range of 8 to 255 asks for 248 rows.
    core_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_);
}

ServerKeymap::~ServerKeymap() {
    if (core_ != nullptr) {
        XFree(core_);
    }
    if (xkb_ != nullptr) {
        XkbFreeKeyboard(xkb_, 0, True);
    }
}

bool ServerKeymap::Holds(KeySym keysym) const {
    if (!Valid()) {
        return false;
    }
    const KeySym* begin = core_;
    const KeySym* end = begin + static_cast<std::ptrdiff_t>(max_ - min_ + 1) * per_;
    return std::find(begin, end, keysym) != end;
}

unsigned ServerKeymap::Find(KeySym keysym, int column) const {
    for (int code = min_; code <= max_; ++code) {
        if (At(code, column) == keysym) {
            return static_cast<unsigned>(code);
        }
    }
    return 0;
}

bool ServerKeymap::Carries(unsigned keycode, KeySym keysym) const {
    const int code = static_cast<int>(keycode);
    // Has comes first because At does not check the code: one outside min_ to max_ would index
    // outside core_.
    return Has(keycode) && (At(code, 0) == keysym || At(code, 1) == keysym);
}

unsigned ServerKeymap::FreeKeycode() const {
    // Set writes into the same rows, so a keycode bound a moment ago no longer counts as free,
    // even before SendChanges. The 0 for "none" cannot be mistaken for a keycode, as X keycodes
    // start at 8.
    for (int code = max_; code >= min_; --code) {
        if (Row(static_cast<unsigned>(code)).empty()) {
            return static_cast<unsigned>(code);
        }
    }
    return 0;
}

std::vector<unsigned long> ServerKeymap::Row(unsigned keycode) const {
    std::vector<unsigned long> row;
    for (int column = 0; Has(keycode) && column < per_; ++column) {
        row.push_back(At(static_cast<int>(keycode), column));
    }
    // Only the tail is cut: {a, NoSymbol, b, NoSymbol} gives three entries, so b keeps its column.
    while (!row.empty() && row.back() == NoSymbol) {
        row.pop_back();
    }
    return row;
}

bool ServerKeymap::Set(unsigned keycode, const std::vector<unsigned long>& keysyms) {
    if (!Has(keycode)) {
        return false;
    }
    if (xkb_ == nullptr) {
        // With the key actions too: libX11 1.8 (Debian 13) reads them in XkbChangeTypesOfKey and
        // crashes on a map fetched without them.
        xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask,
                         XkbUseCoreKbd);
    }
    if (xkb_ == nullptr || xkb_->map == nullptr || keycode < xkb_->min_key_code ||
        keycode > xkb_->max_key_code) {
        return false;
    }
    // Two keysyms: the second with Shift, as a core keymap's second column.
    const std::size_t levels = std::min<std::size_t>(keysyms.size(), 2);
    int type = levels > 1 ? XkbTwoLevelIndex : XkbOneLevelIndex;
    XkbMapChangesRec unused{};
    if (XkbChangeTypesOfKey(xkb_, static_cast<int>(keycode), levels == 0 ? 0 : 1, XkbGroup1Mask,
                            &type, &unused) != Success) {
        return false;
    }
    // Read after the type change, which can move the key's keysyms to another offset.
    const XkbSymMapRec& syms = xkb_->map->key_sym_map[keycode];
    for (std::size_t level = 0; level < levels; ++level) {
        xkb_->map->syms[syms.offset + level] = keysyms[level];
    }
    // The core row is rewritten in full: with per_ 7 and two keysyms, columns 2 to 6 become
    // NoSymbol, so no old keysym is still found there.
    for (int column = 0; column < per_; ++column) {
        const auto index = static_cast<std::size_t>(column);
        Slot(static_cast<int>(keycode), column) = index < levels ? keysyms[index] : NoSymbol;
    }
    changedFirst_ = std::min(changedFirst_, keycode);
    changedLast_ = std::max(changedLast_, keycode);
    return true;
}

bool ServerKeymap::SendChanges() {
    if (!HasChanges()) {
        return false;
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = static_cast<KeyCode>(changedFirst_);
    // Keycodes 200 and 203 changed give a count of 4.
    changes.num_key_syms = static_cast<unsigned char>(changedLast_ - changedFirst_ + 1);
    XkbChangeMap(display_, xkb_, &changes);
    // First above last is the empty range that HasChanges tests for, and the next Set narrows it
    // to its own keycode.
    changedFirst_ = std::numeric_limits<unsigned>::max();
    changedLast_ = 0;
    return true;
}

}  // namespace velquor
