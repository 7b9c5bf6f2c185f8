#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velquor {

enum class WheelAxis { Vertical, Horizontal };

// How input events reach a Wayland compositor: in a remote desktop session, the portal's own
// D-Bus calls or libei over the EIS connection that the portal hands out; on wlroots
// compositors, their virtual pointer and keyboard. TrackedWaylandInput keeps what all share (the
// tracked position, the wheel's remainders, the key codes). Called from the input thread, one
// call at a time.
class IWaylandEvents {
public:
    virtual ~IWaylandEvents() = default;
    virtual void Motion(std::int32_t dx, std::int32_t dy) = 0;
    // Puts the pointer at the desktop point (x, y) where the compositor offers an absolute
    // pointer there. False when it does not: nothing was sent, and the caller moves relatively.
    virtual bool MotionTo(std::int32_t x, std::int32_t y) = 0;
    // evdev codes (BTN_LEFT, KEY_ENTER, ...).
    virtual void Button(std::uint32_t code, bool down) = 0;
    virtual void Key(std::uint32_t code, bool down) = 0;
    // Whole notches: positive away from the user on the vertical axis, to the right on the
    // horizontal one.
    virtual void Scroll(WheelAxis axis, std::int32_t notches) = 0;
    // Types what the keyboard layout holds of `text` and answers how many characters it skipped.
    virtual std::size_t Type(std::u32string_view text) = 0;
    // Hands over what the calls before it kept back; throws when the compositor did not take it.
    virtual void Flush() = 0;
    // Lets go of the buttons and keys held, where the path itself holds them, and makes every
    // later call do nothing. A portal session's end already lets go of its input: nothing to do.
    virtual void ReleaseAll() {}
};

}  // namespace velquor
