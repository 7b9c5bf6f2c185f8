#include "platform/x11/x_keymap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace velquor {

std::vector<bool> KeysymsInXKeymap(const std::vector<std::uint32_t>& keysyms) {
    if (std::getenv("DISPLAY") == nullptr) {
        return {};
    }
    // A connection of its own each time: the map is read afresh, so a layout the user switched
    // to since counts.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    int low = 0;
    int high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perKeycode = 0;
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKeycode);
    std::vector<bool> found;
    if (map != nullptr && perKeycode > 0) {
        const KeySym* begin = map;
        const KeySym* end = begin + static_cast<std::ptrdiff_t>(high - low + 1) * perKeycode;
        found.reserve(keysyms.size());
        for (const std::uint32_t keysym : keysyms) {
            found.push_back(std::find(begin, end, static_cast<KeySym>(keysym)) != end);
        }
    }
    if (map != nullptr) {
        XFree(map);
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace velquor
