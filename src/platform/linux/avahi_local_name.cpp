#include "platform/linux/avahi_local_name.h"

#include <QDBusConnection>
#include <QDBusError>

#include "avahi_server_interface.h"

namespace velquor {

namespace {

// The daemon's server states (avahi-common/defs.h): only these two have a name that is, or is
// being made, known on the link.
constexpr int kServerRegistering = 1;
constexpr int kServerRunning = 2;
// The program is starting: a daemon that does not answer soon must not hold the window back.
constexpr int kCallTimeoutMs = 3000;

std::string Reason(const std::string& why) {
    return "no .local name for this computer: " + why;
}

std::string ReasonOf(const QDBusError& error) {
    // Not on the bus, nor started by it: without systemd the daemon's activation file runs
    // /bin/false, which fails as a spawn error.
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error.name().startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."))) {
        return Reason("avahi-daemon is not running");
    }
    return Reason("avahi-daemon did not answer (" + error.message().toStdString() + ")");
}

}  // namespace

std::string AvahiLocalName::Announce(std::uint16_t /*port*/, const std::string& /*ipv4Address*/,
                                     std::string& whyNot) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        whyNot = Reason("no system D-Bus to reach avahi-daemon");
        return {};
    }
    OrgFreedesktopAvahiServerInterface server(QStringLiteral("org.freedesktop.Avahi"),
                                              QStringLiteral("/"), bus);
    server.setTimeout(kCallTimeoutMs);
    QDBusPendingReply<int> state = server.GetState();
    state.waitForFinished();
    if (state.isError()) {
        whyNot = ReasonOf(state.error());
        return {};
    }
    if (state.value() != kServerRunning && state.value() != kServerRegistering) {
        whyNot = Reason("avahi-daemon has no host name on the link (its state is " +
                        std::to_string(state.value()) + ")");
        return {};
    }
    QDBusPendingReply<QString> name = server.GetHostNameFqdn();
    name.waitForFinished();
    if (name.isError()) {
        whyNot = ReasonOf(name.error());
        return {};
    }
    std::string fqdn = name.value().toStdString();
    if (!fqdn.empty() && fqdn.back() == '.') {
        fqdn.pop_back();
    }
    if (fqdn.empty()) {
        whyNot = Reason("avahi-daemon gave an empty host name");
    }
    return fqdn;
}

}  // namespace velquor
