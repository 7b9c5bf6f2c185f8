#pragma once

#include <cstdint>
#include <optional>

namespace velquor {

// A rectangle of the desktop in logical pixels: what a client draws at scale 1.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WaylandScreens {
    // Around every output.
    ScreenRect desktop;
    // The output the compositor names first, which toolkits take for the primary one.
    ScreenRect primary;
};

// The outputs of the compositor at $WAYLAND_DISPLAY, asked over a connection of its own. None
// when the compositor cannot be reached or names no output.
std::optional<WaylandScreens> ReadWaylandScreens();

}  // namespace velquor
