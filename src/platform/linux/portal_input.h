#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/wheel.h"
#include "platform/input.h"
#include "platform/input_session.h"
#include "platform/linux/portal_session.h"
#include "platform/linux/wayland_session.h"

namespace velquor {

// Input through the desktop portal's RemoteDesktop interface, the permission-checked way for a
// program to inject input into a Wayland session, once a PortalSession has the user's permission.
// Every call goes over that session's bus connection.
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
        // Which of the keysyms the desktop's keyboard layout holds, for a desktop that drops
        // the others although it takes the call. Null, or an empty answer: all are sent.
        std::function<std::vector<bool>(const std::vector<std::uint32_t>&)> layoutHolds;
    };

    explicit PortalInput(Options options);
    ~PortalInput() override;
    PortalInput(const PortalInput&) = delete;
    PortalInput& operator=(const PortalInput&) = delete;

    bool Open(InputSessionProblem& whyNot) override;
    bool IsOpen() const override { return open_; }
    void OnClosed(std::function<void(InputSessionEnd)> callback) override;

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
    // With mutex_ held: the call is sent at the next Flush.
    void Queue(const QString& method, const QList<QVariant>& arguments);
    void ThrowWhenClosed() const;
    void MoveTracked(std::int32_t dx, std::int32_t dy);
    enum class WheelAxis { Vertical, Horizontal };
    void Turn(WheelAxis axis, std::int32_t delta);

    const Options options_;
    PortalSession portal_;
    QDBusConnection bus_;
    // Open for input: the session is, and the screen is known.
    std::atomic<bool> open_{false};
    std::function<void(InputSessionEnd)> closed_;

    mutable std::mutex mutex_;
    // The session's object path.
    QString handle_;
    std::vector<QDBusMessage> pending_;
    CursorPoint position_;
    QRect desktop_;
    ScreenSize primary_;
    WheelAccumulator wheel_;
    WheelAccumulator horizontalWheel_;
};

}  // namespace velquor
