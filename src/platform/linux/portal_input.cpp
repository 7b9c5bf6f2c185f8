#include "platform/linux/portal_input.h"

#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "common/settings_file.h"
#include "platform/durable_file.h"
#include "platform/linux/keysym.h"

namespace velquor {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const char* const kRestoreTokenSetting = "portal_restore_token";

// SelectDevices' device types.
constexpr uint kKeyboard = 1;
constexpr uint kPointer = 2;
// Kept until the user revokes it, where the portal supports it (version 2 on).
constexpr uint kPersistUntilRevoked = 2;
// evdev's BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, KEY_BACK, KEY_FORWARD.
constexpr int kButtonLeft = 0x110;
constexpr int kButtonRight = 0x111;
constexpr int kButtonMiddle = 0x112;
constexpr int kKeyBack = 158;
constexpr int kKeyForward = 159;
// A wheel notch as a smooth distance, which is what a mouse's notch measures on KDE.
constexpr double kKdeNotchDistance = 15.0;
// CreateSession and SelectDevices answer without asking anybody.
constexpr int kPortalAnswerMs = 30000;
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
    : options_(std::move(options)),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("velquor-remote-desktop"))) {}

PortalInput::~PortalInput() {
    if (open_) {
        // Ended by us: the compositor need not wait for the bus to notice.
        bus_.send(
            QDBusMessage::createMethodCall(kPortal, session_, kSession, QStringLiteral("Close")));
    }
    QDBusConnection::disconnectFromBus(bus_.name());
}

void PortalInput::OnClosed(std::function<void(const std::string&)> callback) {
    closed_ = std::move(callback);
}

bool PortalInput::CallRequest(const QString& method, const QList<QVariant>& leadingArguments,
                              QVariantMap options, bool waitForUser, uint& response,
                              QVariantMap& results, QString& error) {
    // The Request's path follows from our name and the token; watching it before the call
    // means an answer cannot come before we listen.
    const QString token = QStringLiteral("velquor%1").arg(++tokens_);
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    options.insert(QStringLiteral("handle_token"), token);

    answered_ = false;
    const auto listen = [this](const QString& path, bool on) {
        if (on) {
            bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), this,
                         SLOT(OnResponse(uint, QVariantMap)));
        } else {
            bus_.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), this,
                            SLOT(OnResponse(uint, QVariantMap)));
        }
    };
    listen(requestPath, true);

    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortal, kPortalPath, kRemoteDesktop, method);
    QList<QVariant> arguments = leadingArguments;
    arguments.append(options);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kPortalAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        listen(requestPath, false);
        error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return false;
    }
    // Portals older than the handle_token rule pick their own path.
    const QString handle = reply.arguments().at(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != requestPath) {
        listen(handle, true);
    }

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!waitForUser) {
        limit.start(kPortalAnswerMs);
    }
    if (!answered_ && !portalGone_) {
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    listen(requestPath, false);
    if (!handle.isEmpty() && handle != requestPath) {
        listen(handle, false);
    }
    if (!answered_) {
        error = portalGone_ ? QStringLiteral("the portal went away")
                            : QStringLiteral("no answer from the portal");
        return false;
    }
    response = response_;
    results = results_;
    return true;
}

void PortalInput::OnResponse(uint response, const QVariantMap& results) {
    response_ = response;
    results_ = results;
    answered_ = true;
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

bool PortalInput::Open(std::string& whyNot) {
    if (open_) {
        return true;
    }
    if (opening_) {
        whyNot = "Velquor is already asking the desktop for remote interaction; answer its dialog.";
        return false;
    }
    opening_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{opening_};

    const std::string retry = "start Velquor again, or log in to an X11 session.";
    if (!bus_.isConnected()) {
        whyNot =
            "Velquor cannot move the pointer on this Wayland desktop because it cannot reach "
            "the session's D-Bus; " +
            retry;
        return false;
    }
    portalGone_ = false;
    if (portalWatcher_ == nullptr) {
        portalWatcher_ = new QDBusServiceWatcher(kPortal, bus_,
                                                 QDBusServiceWatcher::WatchForUnregistration, this);
        connect(portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                &PortalInput::OnPortalGone);
    }

    // Also starts the portal when the bus knows how to.
    QDBusMessage getVersion = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    getVersion.setArguments({kRemoteDesktop, QStringLiteral("version")});
    const QDBusMessage versionReply = bus_.call(getVersion, QDBus::Block, kPortalAnswerMs);
    if (versionReply.type() != QDBusMessage::ReplyMessage || versionReply.arguments().isEmpty()) {
        whyNot =
            "Velquor cannot move the pointer on this Wayland desktop because it offers no "
            "remote desktop portal (org.freedesktop.portal.RemoteDesktop); install your "
            "desktop's portal (xdg-desktop-portal-gnome or xdg-desktop-portal-kde) and start "
            "Velquor again, or log in to an X11 session.";
        return false;
    }
    const uint version = versionReply.arguments().at(0).value<QDBusVariant>().variant().toUInt();

    const auto failed = [&](const QString& step, const QString& error) {
        whyNot =
            "Velquor cannot move the pointer because the desktop's remote desktop portal "
            "failed (" +
            Text(step) + ": " + Text(error) + "); " + retry;
        return false;
    };

    uint response = 0;
    QVariantMap results;
    QString error;
    QVariantMap createOptions{
        {QStringLiteral("session_handle_token"), QStringLiteral("velquor%1").arg(++tokens_)}};
    if (!CallRequest(QStringLiteral("CreateSession"), {}, createOptions, false, response, results,
                     error)) {
        return failed(QStringLiteral("CreateSession"), error);
    }
    if (response != 0) {
        return failed(QStringLiteral("CreateSession"), QStringLiteral("refused"));
    }
    const QString session = results.value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty()) {
        return failed(QStringLiteral("CreateSession"), QStringLiteral("no session"));
    }
    {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    WatchSession(true);
    const auto abandon = [&] {
        WatchSession(false);
        bus_.send(
            QDBusMessage::createMethodCall(kPortal, session, kSession, QStringLiteral("Close")));
    };

    QVariantMap selectOptions{{QStringLiteral("types"), kKeyboard | kPointer}};
    SettingsFile settings(options_.settingsFile, ReplaceFileDurably);
    if (version >= 2) {
        selectOptions.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!options_.settingsFile.empty()) {
            if (const auto token = settings.Get(kRestoreTokenSetting)) {
                selectOptions.insert(QStringLiteral("restore_token"),
                                     QString::fromStdString(*token));
            }
        }
    }
    const QVariant sessionPath = QVariant::fromValue(QDBusObjectPath(session));
    if (!CallRequest(QStringLiteral("SelectDevices"), {sessionPath}, selectOptions, false, response,
                     results, error) ||
        response != 0) {
        abandon();
        return failed(QStringLiteral("SelectDevices"),
                      error.isEmpty() ? QStringLiteral("refused") : error);
    }

    // On GNOME this shows the permission dialog, so it waits as long as the user does.
    if (!CallRequest(QStringLiteral("Start"), {sessionPath, QString()}, {}, true, response, results,
                     error)) {
        abandon();
        return failed(QStringLiteral("Start"), error);
    }
    if (response == 1) {
        abandon();
        whyNot =
            "Velquor cannot move the pointer because remote interaction with this desktop "
            "was not allowed; start Velquor again and allow it in the desktop's dialog.";
        return false;
    }
    const uint devices = results.value(QStringLiteral("devices")).toUInt();
    if (response != 0 || (devices & kPointer) == 0) {
        abandon();
        return failed(QStringLiteral("Start"),
                      response != 0 ? QStringLiteral("ended") : QStringLiteral("no pointer"));
    }
    const QString restoreToken = results.value(QStringLiteral("restore_token")).toString();
    if (!restoreToken.isEmpty() && !options_.settingsFile.empty()) {
        std::string whyNotStored;
        // Without it the dialog comes again next time, which is no reason to refuse input now.
        static_cast<void>(
            settings.Set(kRestoreTokenSetting, restoreToken.toStdString(), whyNotStored));
    }

    QRect desktop(0, 0, 1, 1);
    QRect primary = desktop;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        desktop = screen->virtualGeometry();
        primary = screen->geometry();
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
        pending_.clear();
    }
    open_ = true;
    return true;
}

void PortalInput::WatchSession(bool watch) {
    QString session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    if (watch) {
        bus_.connect(kPortal, session, kSession, QStringLiteral("Closed"), this,
                     SLOT(OnSessionClosed(QVariantMap)));
    } else {
        bus_.disconnect(kPortal, session, kSession, QStringLiteral("Closed"), this,
                        SLOT(OnSessionClosed(QVariantMap)));
    }
}

void PortalInput::OnSessionClosed(const QVariantMap&) {
    EndSession(kClosedText);
}

void PortalInput::OnPortalGone() {
    portalGone_ = true;
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
    EndSession("the desktop's portal went away, and with it the remote desktop session");
}

void PortalInput::EndSession(const std::string& why) {
    if (!open_) {
        return;
    }
    WatchSession(false);
    open_ = false;
    if (closed_) {
        closed_(why);
    }
}

void PortalInput::ThrowWhenClosed() const {
    if (!open_) {
        throw std::runtime_error(kClosedText);
    }
}

void PortalInput::Queue(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortal, kPortalPath, kRemoteDesktop, method);
    QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()};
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
