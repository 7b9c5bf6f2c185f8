#pragma once

#include <QRect>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/wheel.h"
#include "platform/input.h"
#include "platform/input_release.h"
#include "platform/linux/wayland_events.h"
#include "platform/linux/wayland_screen.h"

namespace velquor {

// What every Wayland backend shares. Wayland tells no client where the pointer is, so the
// position is the one this object tracks: the desktop's centre at first, then every move it
// makes, clamped to the desktop. A move that another device makes is not seen. The wheel's
// remainders are carried here too, and buttons and keys become evdev codes.
class TrackedWaylandInput : public IInput, public IInputRelease {
public:
    CursorPoint GetCursorPos() override;
    void SetCursorPos(std::int32_t x, std::int32_t y) override;
    void MoveRelative(std::int32_t dx, std::int32_t dy) override;
    void Button(MouseButton button, bool down) override;
    void Wheel(std::int32_t delta) override;
    void HorizontalWheel(std::int32_t delta) override;
    void Key(NamedKey key, bool down) override;
    std::size_t TypeText(std::u32string_view text) override;
    ScreenSize PrimaryScreenSize() override;
    void Flush() override;
    void ReleaseAll() override;

protected:
    // `closedText`: what an input call throws while no events are attached.
    explicit TrackedWaylandInput(std::string closedText);
    ~TrackedWaylandInput() override;

    // Input goes through `events` from now on, over the compositor's outputs (none: unknown, and
    // a single pixel is assumed), and `path` is the log's line for it.
    void Attach(std::shared_ptr<IWaylandEvents> events, std::string path,
                const std::optional<WaylandScreens>& screens);
    // Input calls throw from now on; the events are handed back, so that the caller chooses
    // where they end.
    std::shared_ptr<IWaylandEvents> Detach();
    std::string Path() const;
    // Attaches the compositor's virtual pointer and keyboard (the wlroots protocols), taken
    // because `why`, for the log's line. False with the reason when they cannot be had.
    bool AttachVirtualInput(const std::string& why, std::string& whyNot);

private:
    // With mutex_ held: the attached events; throws when there are none.
    std::shared_ptr<IWaylandEvents> Events() const;
    void MoveTracked(std::int32_t dx, std::int32_t dy);
    void Turn(WheelAxis axis, std::int32_t delta);

    const std::string closedText_;
    mutable std::mutex mutex_;
    std::shared_ptr<IWaylandEvents> events_;
    std::string path_;
    CursorPoint position_;
    QRect desktop_;
    ScreenSize primary_;
    WheelAccumulator wheel_;
    WheelAccumulator horizontalWheel_;
};

}  // namespace velquor
