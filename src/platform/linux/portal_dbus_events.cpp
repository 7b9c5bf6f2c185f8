#include "platform/linux/portal_dbus_events.h"

#include <QDBusObjectPath>
#include <QVariantMap>

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/linux/keysym.h"

namespace velquor {
namespace {

// Each input call is waited for; its answer shows whether the session still lives.
constexpr int kFlushReplyMs = 1500;

}  // namespace

PortalDbusEvents::PortalDbusEvents(QDBusConnection bus, QString service, QString path,
                                   QString interface, QString session, PortalWheelStyle wheel,
                                   LayoutHolds layoutHolds)
    : bus_(std::move(bus)),
      service_(std::move(service)),
      path_(std::move(path)),
      interface_(std::move(interface)),
      session_(std::move(session)),
      wheel_(wheel),
      layoutHolds_(std::move(layoutHolds)) {}

void PortalDbusEvents::Queue(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, interface_, method);
    QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()};
    all.append(arguments);
    call.setArguments(all);
    pending_.push_back(std::move(call));
}

void PortalDbusEvents::Motion(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    Queue(QStringLiteral("NotifyPointerMotion"), {double(dx), double(dy)});
}

bool PortalDbusEvents::MotionTo(std::int32_t, std::int32_t) {
    // NotifyPointerMotionAbsolute needs a screen cast stream, which this session has not.
    return false;
}

void PortalDbusEvents::Button(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    Queue(QStringLiteral("NotifyPointerButton"), {int(code), uint(down ? 1 : 0)});
}

void PortalDbusEvents::Key(std::uint32_t code, bool down) {
    std::lock_guard lock(mutex_);
    Queue(QStringLiteral("NotifyKeyboardKeycode"), {int(code), uint(down ? 1 : 0)});
}

std::size_t PortalDbusEvents::Type(std::u32string_view text) {
    std::vector<std::uint32_t> keysyms;
    keysyms.reserve(text.size());
    for (const char32_t c : text) {
        keysyms.push_back(KeysymOfCharacter(c));
    }
    // Asked before taking the lock: the answer may wait on another process.
    const std::vector<bool> held = layoutHolds_ ? layoutHolds_(keysyms) : std::vector<bool>{};
    const bool known = held.size() == keysyms.size();
    std::lock_guard lock(mutex_);
    // By keysym, so the compositor finds the key in the user's own layout. One that it would
    // drop without a word is counted as skipped instead.
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        if (known && !held[i]) {
            ++skipped;
            continue;
        }
        const int keysym = static_cast<int>(keysyms[i]);
        Queue(QStringLiteral("NotifyKeyboardKeysym"), {keysym, uint(1)});
        Queue(QStringLiteral("NotifyKeyboardKeysym"), {keysym, uint(0)});
    }
    return skipped;
}

void PortalDbusEvents::Scroll(WheelAxis axis, std::int32_t notches) {
    std::lock_guard lock(mutex_);
    const bool vertical = axis == WheelAxis::Vertical;
    if (wheel_ == PortalWheelStyle::KdeSmoothFlipped) {
        // One call a notch, as a wheel sends them; the last ends the scroll, so that kinetic
        // scrolling does not carry it on. KDE's portal flips the sign of the vertical axis
        // only, so a notch away from the user goes as a positive distance there, while the
        // horizontal axis keeps its sign (positive is right).
        const std::int32_t count = notches < 0 ? -notches : notches;
        const double distance = notches < 0 ? -kKdeNotchDistance : kKdeNotchDistance;
        for (std::int32_t i = 0; i < count; ++i) {
            Queue(QStringLiteral("NotifyPointerAxis"),
                  {vertical ? 0.0 : distance, vertical ? distance : 0.0});
        }
        QDBusMessage& last = pending_.back();
        QList<QVariant> arguments = last.arguments();
        arguments[1] = QVariantMap{{QStringLiteral("finish"), true}};
        last.setArguments(arguments);
    } else if (vertical) {
        // Axis 0; positive steps scroll down, toward the user.
        Queue(QStringLiteral("NotifyPointerAxisDiscrete"), {uint(0), -notches});
    } else {
        // Axis 1; positive steps scroll right.
        Queue(QStringLiteral("NotifyPointerAxisDiscrete"), {uint(1), notches});
    }
}

void PortalDbusEvents::Flush() {
    std::vector<QDBusMessage> calls;
    {
        std::lock_guard lock(mutex_);
        calls.swap(pending_);
    }
    // One at a time, each after the answer to the one before: the portal handles calls on
    // several threads at once, so calls that reach it together may reach the desktop in any
    // order (a release before its press leaves the button held down).
    for (const QDBusMessage& call : calls) {
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kFlushReplyMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            throw std::runtime_error("the portal did not take the input: " +
                                     reply.errorMessage().toStdString());
        }
    }
}

}  // namespace velquor
