/*
 * Checks how LogindPowerEvents turns logind's sleep signal into Suspend and Resume, over a real
 * dbus-daemon started for the test. PrivateBus writes the daemon's configuration, starts it and
 * reads its address; three named connections to that address then play logind, a stranger and the
 * program. Emit sends the same signal from either sender, and the resulting events land in a
 * vector while ServeUntil runs the message loop. A second test hands the class a connection that
 * could not be opened.
 */
#include "platform/linux/power_events_logind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include "qt_test_support.h"

namespace velquor {
namespace {

// A private message bus standing in for the system bus, on which the test plays logind.
class PrivateBus {
public:
    PrivateBus() {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(dir_.path())
                .toUtf8());
        file.close();
        // --nofork keeps the daemon a direct child of QProcess, so terminate() in the destructor
        // reaches it. If it does not start, or prints nothing within ten seconds, Address() stays
        // empty, which the caller must check.
        daemon_.start(QStringLiteral(VELQUOR_DBUS_DAEMON),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    const QString& Address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// The message carries no sender of its own; the bus adds that of the connection it came through,
// so the impostor's signal differs from logind's in its sender alone.
void Emit(QDBusConnection& bus, bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << start;
    bus.send(signal);
}

TEST(LogindPowerEvents, PrepareForSleepFromLogindBecomesSuspendAndResume) {
    PrivateBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection logind =
        QDBusConnection::connectToBus(daemon.Address(), QStringLiteral("fake-logind"));
    QDBusConnection impostor =
        QDBusConnection::connectToBus(daemon.Address(), QStringLiteral("impostor"));
    QDBusConnection program =
        QDBusConnection::connectToBus(daemon.Address(), QStringLiteral("program"));
    ASSERT_TRUE(logind.isConnected() && impostor.isConnected() && program.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    std::vector<PowerEvent> events;
    {
        // The inner scope ends power before its connection is dropped below, and the vector its
        // callback writes to outlives it.
        LogindPowerEvents power(program);
        ASSERT_TRUE(power.Start([&](PowerEvent e) { events.push_back(e); }));
        // Only the owner of logind's name is believed.
        Emit(impostor, true);
        Emit(logind, true);
        Emit(logind, false);
        ASSERT_TRUE(testing::ServeUntil([&] { return events.size() >= 2; }));
        testing::ServeUntil([] { return false; }, 50);  // a late impostor event would show now
        EXPECT_EQ(events, (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));

        power.Stop();
        Emit(logind, true);
        testing::ServeUntil([] { return false; }, 100);
        EXPECT_EQ(events.size(), 2u) << "no callback after Stop";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
}

TEST(LogindPowerEvents, WithoutABusTheProgramRunsOn) {
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velquor-test-bus"), QStringLiteral("none"));
    LogindPowerEvents power(none);
    // Start reports the missing bus by returning false instead of throwing, and the object is
    // still destroyed normally afterwards.
    EXPECT_FALSE(power.Start([](PowerEvent) {}));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace
}  // namespace velquor
