#include "platform/linux/portal_session.h"

#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>

#include <utility>

#include "common/settings_file.h"
#include "platform/durable_file.h"
#include "remote_desktop_interface.h"
#include "session_interface.h"

namespace velquor {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Each Request object lives only for one answer, at a path known only from the call: its one
// signal is connected by name rather than through a proxy per call.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const char* const kRestoreTokenSetting = "portal_restore_token";

// SelectDevices' device types.
constexpr uint kKeyboard = 1;
constexpr uint kPointer = 2;
// Kept until the user revokes it, where the portal supports it (version 2 on).
constexpr uint kPersistUntilRevoked = 2;
// CreateSession and SelectDevices answer without asking anybody.
constexpr int kPortalAnswerMs = 30000;
// Start's answer when the user said no.
constexpr uint kCancelledByUser = 1;

std::string Text(const QString& text) {
    return text.toStdString();
}

bool Failed(InputSessionProblem& whyNot, const char* step, const QString& detail) {
    whyNot = {InputSessionError::PortalFailed, step, Text(detail)};
    return false;
}

}  // namespace

bool RemoteDesktopPortalOffered() {
    const QString name = QStringLiteral("velquor-portal-probe");
    bool offered = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            OrgFreedesktopPortalRemoteDesktopInterface remoteDesktop(kPortal, kPortalPath, bus);
            remoteDesktop.setTimeout(kPortalAnswerMs);
            offered = remoteDesktop.property("version").isValid();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return offered;
}

PortalSession::PortalSession(std::filesystem::path settingsFile)
    : settingsFile_(std::move(settingsFile)),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("velquor-remote-desktop"))),
      remoteDesktop_(std::make_unique<OrgFreedesktopPortalRemoteDesktopInterface>(
          kPortal, kPortalPath, bus_)) {
    remoteDesktop_->setTimeout(kPortalAnswerMs);
}

PortalSession::~PortalSession() {
    if (open_ && session_) {
        // Ended by us: the compositor need not wait for the bus to notice.
        session_->Close();
    }
    session_.reset();
    remoteDesktop_.reset();
    QDBusConnection::disconnectFromBus(bus_.name());
}

void PortalSession::OnClosed(std::function<void(InputSessionEnd)> callback) {
    closed_ = std::move(callback);
}

QString PortalSession::Handle() const {
    std::lock_guard lock(mutex_);
    return handle_;
}

bool PortalSession::CallRequest(const RequestCall& call, QVariantMap options, bool waitForUser,
                                Answer& answer, QString& error) {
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

    QDBusPendingReply<QDBusObjectPath> reply = call(options);
    reply.waitForFinished();
    if (reply.isError()) {
        listen(requestPath, false);
        const QDBusError failure = reply.error();
        error = failure.message().isEmpty() ? failure.name() : failure.message();
        return false;
    }
    // Portals older than the handle_token rule pick their own path.
    const QString handle = reply.value().path();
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
    answer = answer_;
    return true;
}

void PortalSession::OnResponse(uint response, const QVariantMap& results) {
    answer_ = {response, results};
    answered_ = true;
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

bool PortalSession::Open(InputSessionProblem& whyNot) {
    if (open_) {
        return true;
    }
    if (opening_) {
        whyNot = {InputSessionError::AlreadyAsking, {}, {}};
        return false;
    }
    opening_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{opening_};

    if (!bus_.isConnected()) {
        whyNot = {InputSessionError::NoSessionBus, {}, {}};
        return false;
    }
    portalGone_ = false;
    if (portalWatcher_ == nullptr) {
        portalWatcher_ = new QDBusServiceWatcher(kPortal, bus_,
                                                 QDBusServiceWatcher::WatchForUnregistration, this);
        connect(portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                &PortalSession::OnPortalGone);
    }

    // Also starts the portal when the bus knows how to. Read through QObject::property, which,
    // unlike the proxy's typed getter, tells a failed read (an invalid value) from a zero.
    const QVariant version = remoteDesktop_->property("version");
    if (!version.isValid()) {
        whyNot = {InputSessionError::NoPortal, {}, {}};
        return false;
    }
    version_ = version.toUInt();
    return Handshake(version_, whyNot);
}

int PortalSession::ConnectToEis(QString& error) {
    if (!open_ || !session_) {
        error = QStringLiteral("no open session");
        return -1;
    }
    QDBusPendingReply<QDBusUnixFileDescriptor> reply =
        remoteDesktop_->ConnectToEIS(QDBusObjectPath(session_->path()), QVariantMap());
    reply.waitForFinished();
    if (reply.isError()) {
        const QDBusError failure = reply.error();
        error = failure.message().isEmpty() ? failure.name() : failure.message();
        return -1;
    }
    // The reply's descriptor closes with it: the caller gets a copy of its own.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = QStringLiteral("no file descriptor in the answer");
    }
    return fd;
}

void PortalSession::Close() {
    Abandon();
    open_ = false;
}

void PortalSession::EndFromInput() {
    if (!open_) {
        return;
    }
    // The portal may not have noticed yet; closing says it.
    if (session_) {
        session_->Close();
    }
    EndSession(InputSessionEnd::ByDesktop);
}

bool PortalSession::Handshake(uint version, InputSessionProblem& whyNot) {
    Answer answer;
    QString error;
    const QVariantMap createOptions{
        {QStringLiteral("session_handle_token"), QStringLiteral("velquor%1").arg(++tokens_)}};
    if (!CallRequest([this](const QVariantMap& o) { return remoteDesktop_->CreateSession(o); },
                     createOptions, false, answer, error)) {
        return Failed(whyNot, "CreateSession", error);
    }
    if (answer.response != 0) {
        return Failed(whyNot, "CreateSession", QStringLiteral("refused"));
    }
    const QString handle = answer.results.value(QStringLiteral("session_handle")).toString();
    if (handle.isEmpty()) {
        return Failed(whyNot, "CreateSession", QStringLiteral("no session"));
    }
    {
        std::lock_guard lock(mutex_);
        handle_ = handle;
    }
    session_ = std::make_unique<OrgFreedesktopPortalSessionInterface>(kPortal, handle, bus_);
    connect(session_.get(), &OrgFreedesktopPortalSessionInterface::Closed, this,
            &PortalSession::OnSessionClosed);

    QVariantMap selectOptions{{QStringLiteral("types"), kKeyboard | kPointer}};
    SettingsFile settings(settingsFile_, ReplaceFileDurably);
    std::string storedToken;
    if (version >= 2) {
        selectOptions.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!settingsFile_.empty()) {
            storedToken = settings.Get(kRestoreTokenSetting).value_or(std::string());
            if (!storedToken.empty()) {
                selectOptions.insert(QStringLiteral("restore_token"),
                                     QString::fromStdString(storedToken));
            }
        }
    }
    const QDBusObjectPath sessionPath(handle);
    if (!CallRequest(
            [this, &sessionPath](const QVariantMap& o) {
                return remoteDesktop_->SelectDevices(sessionPath, o);
            },
            selectOptions, false, answer, error) ||
        answer.response != 0) {
        Abandon();
        return Failed(whyNot, "SelectDevices", error.isEmpty() ? QStringLiteral("refused") : error);
    }

    // On GNOME this shows the permission dialog, so it waits as long as the user does.
    if (!CallRequest(
            [this, &sessionPath](const QVariantMap& o) {
                return remoteDesktop_->Start(sessionPath, QString(), o);
            },
            {}, true, answer, error)) {
        Abandon();
        return Failed(whyNot, "Start", error);
    }
    if (answer.response == kCancelledByUser) {
        Abandon();
        whyNot = {InputSessionError::NotAllowed, {}, {}};
        return false;
    }
    const uint devices = answer.results.value(QStringLiteral("devices")).toUInt();
    if (answer.response != 0 || (devices & kPointer) == 0) {
        Abandon();
        return Failed(
            whyNot, "Start",
            answer.response != 0 ? QStringLiteral("ended") : QStringLiteral("no pointer"));
    }
    // None when the user chose not to be remembered (GNOME's "Remember This Selection"
    // unticked): the token kept from before goes too, or a later start would restore the
    // permission that the user has just declined to keep.
    const std::string restoreToken =
        answer.results.value(QStringLiteral("restore_token")).toString().toStdString();
    if (restoreToken != storedToken && !settingsFile_.empty()) {
        std::string whyNotStored;
        // Without it the dialog comes again next time, which is no reason to refuse input now.
        static_cast<void>(settings.Set(kRestoreTokenSetting, restoreToken, whyNotStored));
    }
    open_ = true;
    return true;
}

void PortalSession::Abandon() {
    if (session_) {
        session_->Close();
        DropSession();
    }
}

void PortalSession::DropSession() {
    if (session_) {
        // Later: this may run inside the proxy's own Closed signal.
        disconnect(session_.get(), nullptr, this, nullptr);
        session_.release()->deleteLater();
    }
}

void PortalSession::OnSessionClosed(const QVariantMap&) {
    EndSession(InputSessionEnd::ByDesktop);
}

void PortalSession::OnPortalGone() {
    portalGone_ = true;
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
    EndSession(InputSessionEnd::PortalGone);
}

void PortalSession::EndSession(InputSessionEnd why) {
    if (!open_) {
        return;
    }
    DropSession();
    open_ = false;
    if (closed_) {
        closed_(why);
    }
}

}  // namespace velquor
