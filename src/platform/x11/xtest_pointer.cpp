#include "platform/x11/xtest_pointer.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velquor {
namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kMiddleButton = 2;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelAwayButton = 4;
constexpr unsigned kWheelTowardButton = 5;
constexpr unsigned kWheelLeftButton = 6;
constexpr unsigned kWheelRightButton = 7;

std::size_t ButtonIndex(MouseButton button) {
    return button == MouseButton::Left ? 0 : button == MouseButton::Right ? 1 : 2;
}

constexpr std::array<unsigned, 3> kButtons{kLeftButton, kRightButton, kMiddleButton};

// XTest carries coordinates as 16-bit fields and Xlib truncates wider values silently, so a far
// move would wrap around to a near one. Saturating keeps it far: the server clamps it to the
// screen's edge as it would the full value, since no screen is larger than 32767 pixels.
int ToProtocolCoordinate(std::int32_t value) {
    return std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                    std::numeric_limits<std::int16_t>::max());
}

}  // namespace

PointerState QueryPointer(Display* display) {
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    PointerState state;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y, &windowX,
                  &windowY, &state.buttons);
    return state;
}

CursorPoint XTestPointer::Position() {
    const PointerState pointer = QueryPointer(display_);
    return {pointer.x, pointer.y};
}

void XTestPointer::MoveTo(std::int32_t x, std::int32_t y) {
    XTestFakeMotionEvent(display_, -1, ToProtocolCoordinate(x), ToProtocolCoordinate(y),
                         CurrentTime);
}

void XTestPointer::MoveBy(std::int32_t dx, std::int32_t dy) {
    // The server adds the offset to wherever the pointer is when it handles the request, so
    // moves from other connections (or other clients) in between are never lost.
    XTestFakeRelativeMotionEvent(display_, ToProtocolCoordinate(dx), ToProtocolCoordinate(dy),
                                 CurrentTime);
}

void XTestPointer::Button(MouseButton button, bool down) {
    const std::size_t index = ButtonIndex(button);
    buttonsDown_[index] = down;
    if (down) {
        journal_.BeforeHolding();
    } else {
        journal_.AfterReleasing();
    }
    XTestFakeButtonEvent(display_, kButtons[index], down ? True : False, CurrentTime);
}

void XTestPointer::Wheel(std::int32_t delta) {
    Turn(wheel_, kWheelAwayButton, kWheelTowardButton, delta);
}

void XTestPointer::HorizontalWheel(std::int32_t delta) {
    Turn(horizontalWheel_, kWheelRightButton, kWheelLeftButton, delta);
}

void XTestPointer::Turn(WheelAccumulator& wheel, unsigned positiveButton, unsigned negativeButton,
                        std::int32_t delta) {
    const std::int32_t notches = wheel.Add(delta);
    const unsigned button = notches > 0 ? positiveButton : negativeButton;
    const std::int64_t count = std::abs(static_cast<std::int64_t>(notches));
    // A notch is a click of its button.
    for (std::int64_t i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
}

std::vector<unsigned> XTestPointer::HeldButtons() const {
    std::vector<unsigned> held;
    for (std::size_t i = 0; i < buttonsDown_.size(); ++i) {
        if (buttonsDown_[i]) {
            held.push_back(kButtons[i]);
        }
    }
    return held;
}

void XTestPointer::ReleaseButtons() {
    for (std::size_t i = 0; i < buttonsDown_.size(); ++i) {
        if (buttonsDown_[i]) {
            XTestFakeButtonEvent(display_, kButtons[i], False, CurrentTime);
            buttonsDown_[i] = false;
        }
    }
}

}  // namespace velquor
