#include "platform/x11/x_keymap.h"

#include <cstdlib>

#include "platform/x11/server_keymap.h"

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
    std::vector<bool> found;
    {
        const ServerKeymap keymap(display);
        if (keymap.Valid()) {
            found.reserve(keysyms.size());
            for (const std::uint32_t keysym : keysyms) {
                found.push_back(keymap.Holds(static_cast<KeySym>(keysym)));
            }
        }
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace velquor
