#include "platform/linux/portal_input.h"

#include <QDBusObjectPath>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/linux/keysym.h"
#include "platform/linux/wayland_screen.h"
#include "remote_desktop_interface.h"

namespace velquor {
namespace {

// evdev's BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, KEY_BACK, KEY_FORWARD.
constexpr int kButtonLeft = 0x110;
constexpr int kButtonRight = 0x111;
constexpr int kButtonMiddle = 0x112;
constexpr int kKeyBack = 158;
constexpr int kKeyForward = 159;
// A wheel notch as a smooth distance, which is what a mouse's notch measures on KDE.
constexpr double kKdeNotchDistance = 15.0;
// Each input call is waited for; its answer shows whether the session still lives.
constexpr int kFlushReplyMs = 1500;

// The evdev code of each named key (linux/input-event-codes.h).
int EvdevCodeOf(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return KEY_ENTER;
        case NamedKey::Backspace:
            return KEY_BACKSPACE;
        case NamedKey::Tab:
            return KEY_TAB;
        case NamedKey::Escape:
            return KEY_ESC;
        case NamedKey::Delete:
            return KEY_DELETE;
        case NamedKey::Insert:
            return KEY_INSERT;
        case NamedKey::Home:
            return KEY_HOME;
        case NamedKey::End:
            return KEY_END;
        case NamedKey::PageUp:
            return KEY_PAGEUP;
        case NamedKey::PageDown:
            return KEY_PAGEDOWN;
        case NamedKey::Left:
            return KEY_LEFT;
        case NamedKey::Right:
            return KEY_RIGHT;
        case NamedKey::Up:
            return KEY_UP;
        case NamedKey::Down:
            return KEY_DOWN;
        case NamedKey::F1:
            return KEY_F1;
        case NamedKey::F2:
            return KEY_F2;
        case NamedKey::F3:
            return KEY_F3;
        case NamedKey::F4:
            return KEY_F4;
        case NamedKey::F5:
            return KEY_F5;
        case NamedKey::F6:
            return KEY_F6;
        case NamedKey::F7:
            return KEY_F7;
        case NamedKey::F8:
            return KEY_F8;
        case NamedKey::F9:
            return KEY_F9;
        case NamedKey::F10:
            return KEY_F10;
        case NamedKey::F11:
            return KEY_F11;
        case NamedKey::F12:
            return KEY_F12;
        case NamedKey::Space:
            return KEY_SPACE;
        case NamedKey::Menu:
            return KEY_COMPOSE;
        case NamedKey::VolumeUp:
            return KEY_VOLUMEUP;
        case NamedKey::VolumeDown:
            return KEY_VOLUMEDOWN;
        case NamedKey::Mute:
            return KEY_MUTE;
        case NamedKey::PlayPause:
            return KEY_PLAYPAUSE;
        case NamedKey::Next:
            return KEY_NEXTSONG;
        case NamedKey::Prev:
            return KEY_PREVIOUSSONG;
        case NamedKey::BrowserBack:
            return kKeyBack;
        case NamedKey::BrowserForward:
            return kKeyForward;
        case NamedKey::Ctrl:
            return KEY_LEFTCTRL;
        case NamedKey::Shift:
            return KEY_LEFTSHIFT;
        case NamedKey::Alt:
            return KEY_LEFTALT;
        case NamedKey::Super:
            return KEY_LEFTMETA;
    }
    return KEY_RESERVED;
}

const std::string kClosedText = "the desktop ended its remote desktop session";

std::string Text(const QString& text) {
    return text.toStdString();
}

}  // namespace

PortalInput::PortalInput(Options options)
    : options_(std::move(options)), portal_(options_.settingsFile), bus_(portal_.Bus()) {
    portal_.OnClosed([this](InputSessionEnd why) {
        open_ = false;
        if (closed_) {
            closed_(why);
        }
    });
}

PortalInput::~PortalInput() = default;

void PortalInput::OnClosed(std::function<void(InputSessionEnd)> callback) {
    closed_ = std::move(callback);
}

bool PortalInput::Open(InputSessionProblem& whyNot) {
    if (open_) {
        return true;
    }
    if (!portal_.Open(whyNot)) {
        return false;
    }

    QRect desktop(0, 0, 1, 1);
    QRect primary = desktop;
    if (const auto screens = ReadWaylandScreens()) {
        const auto rect = [](const ScreenRect& r) { return QRect(r.x, r.y, r.width, r.height); };
        desktop = rect(screens->desktop);
        primary = rect(screens->primary);
    }
    {
        std::lock_guard lock(mutex_);
        handle_ = portal_.Handle();
        // A new session after a closed one keeps the tracked position: the pointer stayed.
        if (desktop_.isNull() || !desktop_.contains(position_.x, position_.y)) {
            // Where KWin puts the pointer when it starts.
            position_ = {desktop.center().x(), desktop.center().y()};
        }
        desktop_ = desktop;
        primary_ = {primary.width(), primary.height()};
        pending_.clear();
    }
    open_ = true;
    return true;
}

void PortalInput::ThrowWhenClosed() const {
    if (!open_) {
        throw std::runtime_error(kClosedText);
    }
}

void PortalInput::Queue(const QString& method, const QList<QVariant>& arguments) {
    const OrgFreedesktopPortalRemoteDesktopInterface& remoteDesktop = portal_.RemoteDesktop();
    QDBusMessage call = QDBusMessage::createMethodCall(
        remoteDesktop.service(), remoteDesktop.path(), remoteDesktop.interface(), method);
    QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(handle_)), QVariantMap()};
    all.append(arguments);
    call.setArguments(all);
    pending_.push_back(std::move(call));
}

void PortalInput::MoveTracked(std::int32_t dx, std::int32_t dy) {
    const auto along = [](std::int32_t from, std::int32_t by, int low, int high) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{from} + by, low, high));
    };
    position_.x = along(position_.x, dx, desktop_.left(), desktop_.right());
    position_.y = along(position_.y, dy, desktop_.top(), desktop_.bottom());
}

CursorPoint PortalInput::GetCursorPos() {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    return position_;
}

void PortalInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    // By a relative move from where we know the pointer to be: pushing it into a corner first
    // would open GNOME's Activities overview through the hot corner.
    const std::int32_t targetX = std::clamp(x, desktop_.left(), desktop_.right());
    const std::int32_t targetY = std::clamp(y, desktop_.top(), desktop_.bottom());
    const std::int32_t dx = targetX - position_.x;
    const std::int32_t dy = targetY - position_.y;
    if (dx != 0 || dy != 0) {
        Queue(QStringLiteral("NotifyPointerMotion"), {double(dx), double(dy)});
    }
    position_ = {targetX, targetY};
}

void PortalInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    ThrowWhenClosed();
    if (dx == 0 && dy == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    Queue(QStringLiteral("NotifyPointerMotion"), {double(dx), double(dy)});
    MoveTracked(dx, dy);
}

void PortalInput::Button(MouseButton button, bool down) {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    const int code = button == MouseButton::Left    ? kButtonLeft
                     : button == MouseButton::Right ? kButtonRight
                                                    : kButtonMiddle;
    Queue(QStringLiteral("NotifyPointerButton"), {code, uint(down ? 1 : 0)});
}

void PortalInput::Key(NamedKey key, bool down) {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    Queue(QStringLiteral("NotifyKeyboardKeycode"), {EvdevCodeOf(key), uint(down ? 1 : 0)});
}

std::size_t PortalInput::TypeText(std::u32string_view text) {
    ThrowWhenClosed();
    std::vector<std::uint32_t> keysyms;
    keysyms.reserve(text.size());
    for (const char32_t c : text) {
        keysyms.push_back(KeysymOfCharacter(c));
    }
    // Asked before taking the lock: the answer may wait on another process.
    const std::vector<bool> held =
        options_.layoutHolds ? options_.layoutHolds(keysyms) : std::vector<bool>{};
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

void PortalInput::Wheel(std::int32_t delta) {
    Turn(WheelAxis::Vertical, delta);
}

void PortalInput::HorizontalWheel(std::int32_t delta) {
    Turn(WheelAxis::Horizontal, delta);
}

void PortalInput::Turn(WheelAxis axis, std::int32_t delta) {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    const bool vertical = axis == WheelAxis::Vertical;
    const std::int32_t notches = (vertical ? wheel_ : horizontalWheel_).Add(delta);
    if (notches == 0) {
        return;
    }
    if (options_.wheel == PortalWheelStyle::KdeSmoothFlipped) {
        // One call a notch, as a wheel sends them; the last ends the scroll, so that kinetic
        // scrolling does not carry it on. A positive notch is a positive distance on both
        // axes: unlike the vertical one, KDE takes the horizontal axis's sign as it is
        // (positive is right).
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

ScreenSize PortalInput::PrimaryScreenSize() {
    ThrowWhenClosed();
    std::lock_guard lock(mutex_);
    return primary_;
}

void PortalInput::Flush() {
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
                                     Text(reply.errorMessage()));
        }
    }
}

}  // namespace velquor
