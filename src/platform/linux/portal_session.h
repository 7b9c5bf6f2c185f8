#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/input_session.h"

class QDBusServiceWatcher;
class QEventLoop;
class OrgFreedesktopPortalRemoteDesktopInterface;
class OrgFreedesktopPortalSessionInterface;

namespace velquor {

// Whether the session bus has a desktop portal that offers a remote desktop, asked over a
// connection of its own; starts the portal where the bus knows how to. Callable before the
// toolkit runs.
bool RemoteDesktopPortalOffered();

// A session of the desktop portal's RemoteDesktop interface: the handshake that asks the user
// (CreateSession, SelectDevices, Start), the restore token that spares them the question next
// time, and the end of the session, whoever ends it. Input goes elsewhere, over Bus(): the
// portal ends a session when the connection that made it closes, so this object owns that
// connection. Opened and closed on the UI thread.
class PortalSession final : public QObject {
    Q_OBJECT

public:
    // `settingsFile`: where the restore token is kept; empty, none is kept.
    explicit PortalSession(std::filesystem::path settingsFile);
    ~PortalSession() override;
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    bool Open(InputSessionProblem& whyNot);
    bool IsOpen() const { return open_; }
    void OnClosed(std::function<void(InputSessionEnd)> callback);

    // The portal's interface version, read by the last Open.
    uint Version() const { return version_; }
    // Asks the portal for a connection to the compositor's EIS, for libei, after Open. The
    // file descriptor, the caller's to close; -1 with the reason when the portal refuses.
    // From then on the portal refuses the input calls of this session.
    int ConnectToEis(QString& error);
    // Ends the open session from this side, without telling OnClosed's callback.
    void Close();
    // The input's own connection to the desktop ended (the EIS connection): the session is
    // over, as when the desktop closes it.
    void EndFromInput();

    QDBusConnection Bus() const { return bus_; }
    // The open session's object path, for the input calls (any thread).
    QString Handle() const;
    OrgFreedesktopPortalRemoteDesktopInterface& RemoteDesktop() { return *remoteDesktop_; }

private Q_SLOTS:
    void OnResponse(uint response, const QVariantMap& results);
    void OnSessionClosed(const QVariantMap& details);
    void OnPortalGone();

private:
    struct Answer {
        uint response = 0;
        QVariantMap results;
    };
    using RequestCall = std::function<QDBusPendingReply<QDBusObjectPath>(const QVariantMap&)>;
    // Makes a call that answers through a Request object and waits for the answer (without a
    // limit when `waitForUser`). False with the reason when the call itself failed.
    bool CallRequest(const RequestCall& call, QVariantMap options, bool waitForUser, Answer& answer,
                     QString& error);
    bool Handshake(uint version, InputSessionProblem& whyNot);
    // Closes the session that the handshake made and will not finish.
    void Abandon();
    // Stops listening to the session object.
    void DropSession();
    void EndSession(InputSessionEnd why);

    const std::filesystem::path settingsFile_;
    QDBusConnection bus_;
    std::unique_ptr<OrgFreedesktopPortalRemoteDesktopInterface> remoteDesktop_;
    // The session object, while there is one.
    std::unique_ptr<OrgFreedesktopPortalSessionInterface> session_;
    std::atomic<bool> open_{false};
    bool opening_ = false;
    std::function<void(InputSessionEnd)> closed_;
    // The answer that CallRequest waits for.
    bool answered_ = false;
    Answer answer_;
    QEventLoop* waiting_ = nullptr;
    QDBusServiceWatcher* portalWatcher_ = nullptr;
    bool portalGone_ = false;
    unsigned tokens_ = 0;
    uint version_ = 0;

    mutable std::mutex mutex_;
    QString handle_;
};

}  // namespace velquor
