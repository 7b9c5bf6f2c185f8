/*
 * Turns pointer, button, key, text and wheel calls into calls on an attached IWaylandEvents, while
 * tracking a pointer position of its own. Attach must come before input: until then, and again
 * after Detach, Events() makes the input calls throw, except ReleaseAll. mutex_ guards the
 * attached events, the position, the desktop and the wheel state. Pointer, button, key and wheel
 * calls hold it while they send; TypeText, Flush and ReleaseAll only copy the shared pointer under
 * it and then call unlocked.
 */
#include "platform/linux/tracked_wayland_input.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/linux/evdev_codes.h"
#include "platform/linux/wlroots_events.h"

namespace velquor {

TrackedWaylandInput::TrackedWaylandInput(std::string closedText)
    : closedText_(std::move(closedText)) {}

TrackedWaylandInput::~TrackedWaylandInput() = default;

void TrackedWaylandInput::Attach(std::shared_ptr<IWaylandEvents> events, std::string path,
                                 const std::optional<WaylandScreens>& screens) {
    // With no screens known, left and right are both 0, so that later clamps still have a valid
    // range.
    QRect desktop(0, 0, 1, 1);
    QRect primary = desktop;
    if (screens) {
        const auto rect = [](const ScreenRect& r) { return QRect(r.x, r.y, r.width, r.height); };
        desktop = rect(screens->desktop);
        primary = rect(screens->primary);
    }
    std::lock_guard lock(mutex_);
    // Events attached again after a detach keep the tracked position: the pointer stayed.
    if (desktop_.isNull() || !desktop_.contains(position_.x, position_.y)) {
        // Where the compositors put the pointer when they start.
        position_ = {desktop.center().x(), desktop.center().y()};
    }
    desktop_ = desktop;
    primary_ = {primary.width(), primary.height()};
    events_ = std::move(events);
    path_ = std::move(path);
}

bool TrackedWaylandInput::AttachVirtualInput(const std::string& why, std::string& whyNot) {
    const auto screens = ReadWaylandScreens();
    std::shared_ptr<WlrootsEvents> events = WlrootsEvents::Connect(screens, whyNot);
    if (!events) {
        return false;
    }
    // Asked for before `events` is moved away below.
    std::string path = events->PathLine(why);
    Attach(std::move(events), std::move(path), screens);
    return true;
}

// Empties events_ by a swap under the lock, so later input calls throw while a call that already
// copied the pointer can finish on it. Null when nothing was attached. Path() keeps its last line.
std::shared_ptr<IWaylandEvents> TrackedWaylandInput::Detach() {
    std::shared_ptr<IWaylandEvents> ended;
    std::lock_guard lock(mutex_);
    ended.swap(events_);
    return ended;
}

std::string TrackedWaylandInput::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::shared_ptr<IWaylandEvents> TrackedWaylandInput::Events() const {
    if (!events_) {
        throw std::runtime_error(closedText_);
    }
    return events_;
}

// With mutex_ held and a desktop set. Sums in 64 bits, so that a large move cannot overflow before
// the clamp. QRect's right() is left + width - 1: on a desktop 1920 wide from 0, 1900 plus 50 ends
// at 1919.
void TrackedWaylandInput::MoveTracked(std::int32_t dx, std::int32_t dy) {
    const auto along = [](std::int32_t from, std::int32_t by, int low, int high) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{from} + by, low, high));
    };
    position_.x = along(position_.x, dx, desktop_.left(), desktop_.right());
    position_.y = along(position_.y, dy, desktop_.top(), desktop_.bottom());
}

CursorPoint TrackedWaylandInput::GetCursorPos() {
    std::lock_guard lock(mutex_);
    // Called for its throw alone.
    Events();
    return position_;
}

void TrackedWaylandInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    // Must precede the clamps: with nothing ever attached, desktop_ is a default QRect whose right
    // edge, -1, lies below its left edge, and std::clamp needs low <= high.
    const auto events = Events();
    const std::int32_t targetX = std::clamp(x, desktop_.left(), desktop_.right());
    const std::int32_t targetY = std::clamp(y, desktop_.top(), desktop_.bottom());
    // Straight there where the compositor offers an absolute pointer, which also puts right a
    // move of the real mouse. Else by a relative move from where we know the pointer to be:
    // pushing it into a corner first would open GNOME's Activities overview through the hot
    // corner.
    if (!events->MotionTo(targetX, targetY)) {
        const std::int32_t dx = targetX - position_.x;
        const std::int32_t dy = targetY - position_.y;
        if (dx != 0 || dy != 0) {
            events->Motion(dx, dy);
        }
    }
    position_ = {targetX, targetY};
}

void TrackedWaylandInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    const auto events = Events();
    if (dx == 0 && dy == 0) {
        return;
    }
    // The full move is sent and only the tracked copy is clamped. If sending throws, the tracked
    // position stays as it was.
    events->Motion(dx, dy);
    MoveTracked(dx, dy);
}

void TrackedWaylandInput::Button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    Events()->Button(EvdevCodeOf(button), down);
}

void TrackedWaylandInput::Key(NamedKey key, bool down) {
    std::lock_guard lock(mutex_);
    Events()->Key(EvdevCodeOf(key), down);
}

std::size_t TrackedWaylandInput::TypeText(std::u32string_view text) {
    std::shared_ptr<IWaylandEvents> events;
    {
        std::lock_guard lock(mutex_);
        events = Events();
    }
    // Unlocked: the D-Bus calls' layout check may wait on another process.
    return events->Type(text);
}

void TrackedWaylandInput::Wheel(std::int32_t delta) {
    Turn(WheelAxis::Vertical, delta);
}

void TrackedWaylandInput::HorizontalWheel(std::int32_t delta) {
    Turn(WheelAxis::Horizontal, delta);
}

// Adds to the remainder of the given axis alone and sends only when whole notches come out.
// Events() comes first, so that its throw leaves the remainder untouched.
void TrackedWaylandInput::Turn(WheelAxis axis, std::int32_t delta) {
    std::lock_guard lock(mutex_);
    const auto events = Events();
    const std::int32_t notches =
        (axis == WheelAxis::Vertical ? wheel_ : horizontalWheel_).Add(delta);
    if (notches != 0) {
        events->Scroll(axis, notches);
    }
}

ScreenSize TrackedWaylandInput::PrimaryScreenSize() {
    std::lock_guard lock(mutex_);
    Events();
    return primary_;
}

void TrackedWaylandInput::ReleaseAll() {
    std::shared_ptr<IWaylandEvents> events;
    {
        std::lock_guard lock(mutex_);
        // Read directly instead of through Events(), so that a release after Detach does nothing
        // rather than throw.
        events = events_;
    }
    // Unlocked: it waits for an input call that is under way.
    if (events) {
        events->ReleaseAll();
    }
}

void TrackedWaylandInput::Flush() {
    std::shared_ptr<IWaylandEvents> events;
    {
        std::lock_guard lock(mutex_);
        events = Events();
    }
    events->Flush();
}

}  // namespace velquor
