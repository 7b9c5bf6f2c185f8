#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/wheel.h"
#include "platform/input.h"
#include "platform/x11/held_input_record.h"

namespace velquor {

// The pointer as X reports it: on a server with several screens it may be on another root; its
// coordinates there are still the ones to report.
struct PointerState {
    int x = 0;
    int y = 0;
    unsigned buttons = 0;  // Button1Mask and up
};
PointerState QueryPointer(Display* display);

// The pointer's events through XTEST: motion, the three buttons and both wheels. Its owner
// serialises the calls on the one connection.
class XTestPointer {
public:
    XTestPointer(Display* display, IHeldInputJournal& journal)
        : display_(display), journal_(journal) {}

    CursorPoint Position();
    void MoveTo(std::int32_t x, std::int32_t y);
    void MoveBy(std::int32_t dx, std::int32_t dy);
    void Button(MouseButton button, bool down);
    void Wheel(std::int32_t delta);
    void HorizontalWheel(std::int32_t delta);

    // The X buttons held down now, for the record.
    std::vector<unsigned> HeldButtons() const;
    void ReleaseButtons();

private:
    void Turn(WheelAccumulator& wheel, unsigned positiveButton, unsigned negativeButton,
              std::int32_t delta);

    Display* display_;
    IHeldInputJournal& journal_;
    // Left, right, middle.
    std::array<bool, 3> buttonsDown_{};
    WheelAccumulator wheel_;
    WheelAccumulator horizontalWheel_;
};

}  // namespace velquor
