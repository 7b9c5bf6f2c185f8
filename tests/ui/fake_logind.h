#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace velquor::testing {

// A private message bus configured like the system bus (anyone may own a name and call anyone),
// so that the test can play logind without touching the machine's own.
class PrivateSystemBus {
public:
    PrivateSystemBus() {
        const QString config = dir_.filePath(QStringLiteral("system.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(
            QStringLiteral("<busconfig><type>system</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(dir_.path())
                .toUtf8());
        file.close();
        daemon_.start(QStringLiteral(VELQUOR_DBUS_DAEMON),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateSystemBus() {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    const QString& Address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// logind's manager object as far as the program uses it: Inhibit hands out the write end of a
// pipe and keeps the read end, whose hang-up tells that every copy of the write end is closed,
// which is how logind notices an inhibitor let go.
class FakeLogind final : public QDBusVirtualObject {
public:
    struct Inhibitor {
        QStringList arguments;  // what, who, why, mode
        int readEnd = -1;
    };

    explicit FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~FakeLogind() override {
        for (const Inhibitor& inhibitor : inhibitors_) {
            ::close(inhibitor.readEnd);
        }
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool Register() {
        return bus_.registerService(QStringLiteral("org.freedesktop.login1")) &&
               bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this);
    }

    void PrepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        bus_.send(signal);
    }

    // Inhibitors handed out, in order; touched on the thread that serves the bus only.
    const std::vector<Inhibitor>& Inhibitors() const { return inhibitors_; }
    bool Held(std::size_t index) const { return WriteEndOpen(inhibitors_.at(index).readEnd); }
    // For a thread other than the bus's: looks at a read end taken from Inhibitors() before.
    static bool WriteEndOpen(int readEnd) {
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;  // no hang-up (nor data) yet
    }
    std::size_t HeldCount() const {
        std::size_t held = 0;
        for (std::size_t i = 0; i < inhibitors_.size(); ++i) {
            held += Held(i) ? 1u : 0u;
        }
        return held;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager") ||
            message.member() != QStringLiteral("Inhibit")) {
            return false;
        }
        int ends[2];
        if (::pipe(ends) != 0) {
            return false;
        }
        Inhibitor inhibitor;
        for (const QVariant& argument : message.arguments()) {
            inhibitor.arguments << argument.toString();
        }
        inhibitor.readEnd = ends[0];
        inhibitors_.push_back(inhibitor);
        // The message takes a copy; ours goes at once so that only the program's keeps it open.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

private:
    QDBusConnection bus_;
    std::vector<Inhibitor> inhibitors_;
};

}  // namespace velquor::testing
