#pragma once

#include <cstdint>
#include <vector>

namespace velquor {

// Whether the keyboard map of the X server on $DISPLAY holds each keysym, at any level. Under
// Wayland that server is Xwayland, whose map follows the compositor's layout. Empty when there
// is no X server to ask.
std::vector<bool> KeysymsInXKeymap(const std::vector<std::uint32_t>& keysyms);

}  // namespace velquor
