#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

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
#include "platform/linux/wayland_session.h"

class QDBusServiceWatcher;
class QEventLoop;

namespace velquor {

// Input through the desktop portal's RemoteDesktop interface, the permission-checked way for a
// program to inject input into a Wayland session. Every call of a session goes over one private
// bus connection: the portal ends a session when the connection that made it closes.
//
// Wayland tells no client where the pointer is, so the position is the one this object tracks:
// the desktop's centre at first, then every move it makes, clamped to the desktop. A move that
// another device makes is not seen.
class PortalInput final : public QObject, public IInput, public IInputSession {
    Q_OBJECT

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

    bool Open(std::string& whyNot) override;
    bool IsOpen() const override { return open_; }
    void OnClosed(std::function<void(const std::string&)> callback) override;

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

private Q_SLOTS:
    void OnResponse(uint response, const QVariantMap& results);
    void OnSessionClosed(const QVariantMap& details);
    void OnPortalGone();

private:
    // Calls a portal method that answers through a Request object and waits for the answer
    // (without a limit when `waitForUser`). False with the reason when the call itself failed.
    bool CallRequest(const QString& method, const QList<QVariant>& leadingArguments,
                     QVariantMap options, bool waitForUser, uint& response, QVariantMap& results,
                     QString& error);
    void WatchSession(bool watch);
    void EndSession(const std::string& why);
    // With mutex_ held: the call is sent at the next Flush.
    void Queue(const QString& method, const QList<QVariant>& arguments);
    void ThrowWhenClosed() const;
    void MoveTracked(std::int32_t dx, std::int32_t dy);
    enum class WheelAxis { Vertical, Horizontal };
    void Turn(WheelAxis axis, std::int32_t delta);

    const Options options_;
    QDBusConnection bus_;
    std::atomic<bool> open_{false};
    bool opening_ = false;
    std::function<void(const std::string&)> closed_;
    // The answer that CallRequest waits for.
    bool answered_ = false;
    QEventLoop* waiting_ = nullptr;
    QDBusServiceWatcher* portalWatcher_ = nullptr;
    bool portalGone_ = false;
    uint response_ = 0;
    QVariantMap results_;
    unsigned tokens_ = 0;

    mutable std::mutex mutex_;
    QString session_;
    std::vector<QDBusMessage> pending_;
    CursorPoint position_;
    QRect desktop_;
    ScreenSize primary_;
    WheelAccumulator wheel_;
    WheelAccumulator horizontalWheel_;
};

}  // namespace velquor
