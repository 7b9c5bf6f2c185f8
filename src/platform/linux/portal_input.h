#pragma once

#include <QRect>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/wheel.h"
#include "platform/input.h"
#include "platform/input_session.h"
#include "platform/linux/portal_dbus_events.h"
#include "platform/linux/portal_events.h"
#include "platform/linux/portal_session.h"
#include "platform/linux/wayland_session.h"

namespace velquor {

// Input through the desktop portal's RemoteDesktop interface, the permission-checked way for a
// program to inject input into a Wayland session, once a PortalSession has the user's
// permission. Each session's events take one of two paths, chosen when it opens: libei over
// the EIS connection that the portal hands out, where the portal and this build offer it, else
// the portal's own D-Bus calls.
//
// Wayland tells no client where the pointer is, so the position is the one this object tracks:
// the desktop's centre at first, then every move it makes, clamped to the desktop. A move that
// another device makes is not seen.
class PortalInput final : public IInput, public IInputSession {
public:
    struct Options {
        PortalWheelStyle wheel = PortalWheelStyle::DiscreteSteps;
        // Where a restore token is kept, so that a portal that supports it asks only once.
        // Empty: none is kept.
        std::filesystem::path settingsFile;
        // For the D-Bus calls, which type by keysym: which keysyms the desktop's layout holds.
        PortalDbusEvents::LayoutHolds layoutHolds;
        // $VELQUOR_PORTAL_INPUT, null when unset.
        const char* forcedPath = nullptr;
    };

    explicit PortalInput(Options options);
    ~PortalInput() override;
    PortalInput(const PortalInput&) = delete;
    PortalInput& operator=(const PortalInput&) = delete;

    bool Open(InputSessionProblem& whyNot) override;
    bool IsOpen() const override { return open_; }
    void OnClosed(std::function<void(InputSessionEnd)> callback) override;
    std::string InputPath() const override;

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

private:
    // With mutex_ held: the open session's events; throws when the session is closed.
    std::shared_ptr<IPortalEvents> Events() const;
    // Picks the path for the session that just opened. False when the EIS connection was taken
    // but does not work (the portal then refuses the D-Bus calls too).
    bool ChooseEvents(InputSessionProblem& whyNot);
    void MoveTracked(std::int32_t dx, std::int32_t dy);
    void Turn(WheelAxis axis, std::int32_t delta);

    const Options options_;
    PortalSession portal_;
    // Open for input: the session is, and the screen is known.
    std::atomic<bool> open_{false};
    std::function<void(InputSessionEnd)> closed_;
    // Counts sessions, so that the end of an old session's EIS connection cannot end a new one.
    unsigned session_ = 0;

    mutable std::mutex mutex_;
    std::shared_ptr<IPortalEvents> events_;
    std::string path_;
    CursorPoint position_;
    QRect desktop_;
    ScreenSize primary_;
    WheelAccumulator wheel_;
    WheelAccumulator horizontalWheel_;
};

}  // namespace velquor
