#include "platform/linux/power_events_logind.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fake_logind.h"
#include "support/qt_test_support.h"

namespace velquor {
namespace {

using testing::FakeLogind;
using testing::PrivateSystemBus;
using testing::ServeUntil;

// Connections to the private bus under names of their own, dropped with the test.
class Connections {
public:
    explicit Connections(const QString& address) : address_(address) {}
    ~Connections() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    QDBusConnection Open(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QString address_;
    QStringList names_;
};

struct Received {
    PowerEvent event;
    PowerEventDone done;
};

// Everything `sender` sent before is routed by the daemon once it answers a call of its own,
// and what was routed to `program` has arrived there once the program's own call is answered;
// then the UI thread delivers it.
void Flush(QDBusConnection& sender, QDBusConnection& program) {
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    sender.call(ping);
    program.call(ping);
    QCoreApplication::processEvents();
}

TEST(LogindPowerEvents, PrepareForSleepFromLogindBecomesSuspendAndResume) {
    PrivateSystemBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "dbus-daemon did not start";
    Connections connections(daemon.Address());
    QDBusConnection logindBus = connections.Open(QStringLiteral("fake-logind"));
    QDBusConnection impostorBus = connections.Open(QStringLiteral("impostor"));
    QDBusConnection program = connections.Open(QStringLiteral("program"));
    ASSERT_TRUE(logindBus.isConnected() && impostorBus.isConnected() && program.isConnected());
    FakeLogind logind(logindBus);
    FakeLogind impostor(impostorBus);
    ASSERT_TRUE(logind.Register());

    std::vector<PowerEvent> events;
    LogindPowerEvents power(program);
    ASSERT_TRUE(power.Start([&](PowerEvent e, const PowerEventDone& done) {
        events.push_back(e);
        done();
    }));
    // Only the owner of logind's name is believed.
    impostor.PrepareForSleep(true);
    Flush(impostorBus, program);
    logind.PrepareForSleep(true);
    logind.PrepareForSleep(false);
    ASSERT_TRUE(ServeUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));

    power.Stop();
    logind.PrepareForSleep(true);
    Flush(logindBus, program);
    EXPECT_EQ(events.size(), 2u) << "no callback after Stop";
}

// logind waits for a delay inhibitor before the system sleeps: the program holds one while it
// runs, lets it go only once the suspend has been acted on, and takes a new one on resume.
TEST(LogindPowerEvents, HoldsADelayInhibitorUntilTheSuspendIsDone) {
    PrivateSystemBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "dbus-daemon did not start";
    Connections connections(daemon.Address());
    QDBusConnection logindBus = connections.Open(QStringLiteral("fake-logind"));
    QDBusConnection program = connections.Open(QStringLiteral("program"));
    FakeLogind logind(logindBus);
    ASSERT_TRUE(logind.Register());

    std::vector<Received> received;
    LogindPowerEvents power(program);
    ASSERT_TRUE(power.Start([&](PowerEvent e, PowerEventDone done) {
        received.push_back({e, std::move(done)});
    }));
    ASSERT_TRUE(ServeUntil([&] { return logind.Inhibitors().size() == 1; }));
    const QStringList args = logind.Inhibitors()[0].arguments;
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("sleep"));
    EXPECT_EQ(args[3], QStringLiteral("delay"));
    ASSERT_TRUE(ServeUntil([&] { return logind.Held(0); }));

    logind.PrepareForSleep(true);
    ASSERT_TRUE(ServeUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].event, PowerEvent::Suspend);
    EXPECT_TRUE(logind.Held(0)) << "let go before the program acted on the suspend";
    // The stop runs on a worker; its done call comes from there.
    std::thread worker([done = received[0].done] { done(); });
    worker.join();
    EXPECT_TRUE(ServeUntil([&] { return !logind.Held(0); }));

    logind.PrepareForSleep(false);
    ASSERT_TRUE(ServeUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1].event, PowerEvent::Resume);
    ASSERT_TRUE(ServeUntil([&] { return logind.Inhibitors().size() == 2; }));
    EXPECT_TRUE(ServeUntil([&] { return logind.Held(1); }));
    EXPECT_EQ(logind.Inhibitors()[1].arguments, args);

    // A suspend whose done call is dropped unmade (the program is ending) lets go as well.
    logind.PrepareForSleep(true);
    ASSERT_TRUE(ServeUntil([&] { return received.size() == 3; }));
    EXPECT_TRUE(logind.Held(1));
    received.clear();
    EXPECT_TRUE(ServeUntil([&] { return !logind.Held(1); }));

    // Resumed, then stopped: nothing stays held.
    logind.PrepareForSleep(false);
    ASSERT_TRUE(ServeUntil([&] { return logind.Inhibitors().size() == 3 && logind.Held(2); }));
    power.Stop();
    EXPECT_TRUE(ServeUntil([&] { return logind.HeldCount() == 0; }));
}

// An inhibitor whose answer comes after the system began to sleep would hold it back for
// logind's whole delay limit: it is let go as soon as it arrives.
TEST(LogindPowerEvents, AnInhibitorAnsweredAfterTheSuspendIsLetGoAtOnce) {
    PrivateSystemBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "dbus-daemon did not start";
    Connections connections(daemon.Address());
    QDBusConnection logindBus = connections.Open(QStringLiteral("fake-logind"));
    QDBusConnection program = connections.Open(QStringLiteral("program"));
    FakeLogind logind(logindBus);
    ASSERT_TRUE(logind.Register());

    std::vector<Received> received;
    LogindPowerEvents power(program);
    ASSERT_TRUE(power.Start([&](PowerEvent e, PowerEventDone done) {
        received.push_back({e, std::move(done)});
    }));
    // Sent before the fake serves the program's request, so it reaches the program before the
    // answer does (one sender's messages keep their order).
    logind.PrepareForSleep(true);
    ASSERT_TRUE(
        ServeUntil([&] { return logind.Inhibitors().size() == 1 && received.size() == 1; }));
    EXPECT_TRUE(ServeUntil([&] { return !logind.Held(0); }))
        << "an inhibitor that came late still holds the sleep back";
    EXPECT_EQ(received[0].event, PowerEvent::Suspend);
}

TEST(LogindPowerEvents, WithoutABusTheProgramRunsOn) {
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velquor-test-bus"), QStringLiteral("none"));
    LogindPowerEvents power(none);
    EXPECT_FALSE(power.Start([](PowerEvent, const PowerEventDone&) {}));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace
}  // namespace velquor
