#include "platform/linux/portal_input.h"

#include <QMetaObject>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/linux/eis_connect.h"
#include "platform/linux/evdev_codes.h"
#include "platform/linux/wayland_screen.h"
#include "remote_desktop_interface.h"

namespace velquor {
namespace {

const std::string kClosedText = "the desktop ended its remote desktop session";

}  // namespace

PortalInput::PortalInput(Options options)
    : options_(std::move(options)), portal_(options_.settingsFile) {
    portal_.OnClosed([this](InputSessionEnd why) {
        open_ = false;
        std::shared_ptr<IPortalEvents> ended;
        {
            std::lock_guard lock(mutex_);
            ended.swap(events_);
        }
        // An EIS connection is closed here, unless the input thread still holds it.
        ended.reset();
        if (closed_) {
            closed_(why);
        }
    });
}

PortalInput::~PortalInput() {
    // Before the session, whose object the EIS connection's end is posted to.
    std::lock_guard lock(mutex_);
    events_.reset();
}

void PortalInput::OnClosed(std::function<void(InputSessionEnd)> callback) {
    closed_ = std::move(callback);
}

std::string PortalInput::InputPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool PortalInput::Open(InputSessionProblem& whyNot) {
    if (open_) {
        return true;
    }
    if (!portal_.Open(whyNot)) {
        return false;
    }
    ++session_;
    if (!ChooseEvents(whyNot)) {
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
        // A new session after a closed one keeps the tracked position: the pointer stayed.
        if (desktop_.isNull() || !desktop_.contains(position_.x, position_.y)) {
            // Where KWin puts the pointer when it starts.
            position_ = {desktop.center().x(), desktop.center().y()};
        }
        desktop_ = desktop;
        primary_ = {primary.width(), primary.height()};
    }
    open_ = true;
    return true;
}

bool PortalInput::ChooseEvents(InputSessionProblem& whyNot) {
    PortalInputChoice choice =
        ChoosePortalInputPath(options_.forcedPath, EisBuilt(), portal_.Version());
    std::shared_ptr<IPortalEvents> events;
    if (choice.path == PortalInputPath::Eis) {
        QString error;
        const int fd = portal_.ConnectToEis(error);
        if (fd < 0) {
            choice = {PortalInputPath::DbusCalls, "ConnectToEIS failed: " + error.toStdString()};
        } else {
            // The connection's end is the session's end, told on the UI thread like the
            // portal's own; an old session's cannot end a newer one.
            const unsigned session = session_;
            EisOptions eis{options_.wheel, [this, session] {
                               QMetaObject::invokeMethod(
                                   &portal_,
                                   [this, session] {
                                       if (session == session_) {
                                           portal_.EndFromInput();
                                       }
                                   },
                                   Qt::QueuedConnection);
                           }};
            std::string whyNoEis;
            events = ConnectEis(fd, std::move(eis), whyNoEis);
            if (!events) {
                // Once connected, the portal refuses this session's D-Bus input calls.
                portal_.Close();
                whyNot = {InputSessionError::PortalFailed, "ConnectToEIS", whyNoEis};
                return false;
            }
        }
    }
    if (!events) {
        const OrgFreedesktopPortalRemoteDesktopInterface& remoteDesktop = portal_.RemoteDesktop();
        events = std::make_shared<PortalDbusEvents>(
            portal_.Bus(), remoteDesktop.service(), remoteDesktop.path(), remoteDesktop.interface(),
            portal_.Handle(), options_.wheel, options_.layoutHolds);
    }
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
    path_ = PortalInputPathLine(choice);
    return true;
}

std::shared_ptr<IPortalEvents> PortalInput::Events() const {
    if (!open_ || !events_) {
        throw std::runtime_error(kClosedText);
    }
    return events_;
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
    std::lock_guard lock(mutex_);
    Events();
    return position_;
}

void PortalInput::SetCursorPos(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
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

void PortalInput::MoveRelative(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    const auto events = Events();
    if (dx == 0 && dy == 0) {
        return;
    }
    events->Motion(dx, dy);
    MoveTracked(dx, dy);
}

void PortalInput::Button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    Events()->Button(EvdevCodeOf(button), down);
}

void PortalInput::Key(NamedKey key, bool down) {
    std::lock_guard lock(mutex_);
    Events()->Key(EvdevCodeOf(key), down);
}

std::size_t PortalInput::TypeText(std::u32string_view text) {
    std::shared_ptr<IPortalEvents> events;
    {
        std::lock_guard lock(mutex_);
        events = Events();
    }
    // Unlocked: the D-Bus calls' layout check may wait on another process.
    return events->Type(text);
}

void PortalInput::Wheel(std::int32_t delta) {
    Turn(WheelAxis::Vertical, delta);
}

void PortalInput::HorizontalWheel(std::int32_t delta) {
    Turn(WheelAxis::Horizontal, delta);
}

void PortalInput::Turn(WheelAxis axis, std::int32_t delta) {
    std::lock_guard lock(mutex_);
    const auto events = Events();
    const std::int32_t notches =
        (axis == WheelAxis::Vertical ? wheel_ : horizontalWheel_).Add(delta);
    if (notches != 0) {
        events->Scroll(axis, notches);
    }
}

ScreenSize PortalInput::PrimaryScreenSize() {
    std::lock_guard lock(mutex_);
    Events();
    return primary_;
}

void PortalInput::Flush() {
    std::shared_ptr<IPortalEvents> events;
    {
        std::lock_guard lock(mutex_);
        events = Events();
    }
    events->Flush();
}

}  // namespace velquor
