#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/linux/wayland_events.h"
#include "platform/linux/wayland_session.h"

namespace velquor {

// The session's events as the portal's own calls (NotifyPointerMotion and the rest), each sent
// after the answer to the one before, over the connection that opened the session. Typing goes
// by keysym, which the compositor looks up in the user's layout.
class PortalDbusEvents final : public IWaylandEvents {
public:
    // Which of the keysyms the desktop's keyboard layout holds, for a desktop that drops the
    // others although it takes the call. Null, or an empty answer: all are sent.
    using LayoutHolds = std::function<std::vector<bool>(const std::vector<std::uint32_t>&)>;

    // `portal`: the RemoteDesktop interface's service, path and name; `session`: the open
    // session's object path.
    PortalDbusEvents(QDBusConnection bus, QString service, QString path, QString interface,
                     QString session, PortalWheelStyle wheel, LayoutHolds layoutHolds);

    void Motion(std::int32_t dx, std::int32_t dy) override;
    bool MotionTo(std::int32_t x, std::int32_t y) override;
    void Button(std::uint32_t code, bool down) override;
    void Key(std::uint32_t code, bool down) override;
    void Scroll(WheelAxis axis, std::int32_t notches) override;
    std::size_t Type(std::u32string_view text) override;
    void Flush() override;

private:
    // The call is sent at the next Flush.
    void Queue(const QString& method, const QList<QVariant>& arguments);

    QDBusConnection bus_;
    const QString service_;
    const QString path_;
    const QString interface_;
    const QString session_;
    const PortalWheelStyle wheel_;
    const LayoutHolds layoutHolds_;

    std::mutex mutex_;
    std::vector<QDBusMessage> pending_;
};

}  // namespace velquor
