#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
        // Started with posix_spawn rather than QProcess: Qt starts a child that shares the
        // parent's memory until exec, and ThreadSanitizer's state of the calling thread is left
        // as if that thread were inside Qt for good, so it stops seeing the thread's locks.
        const QByteArray configArgument = (QStringLiteral("--config-file=") + config).toLocal8Bit();
        const char* const arguments[] = {VELQUOR_DBUS_DAEMON, configArgument.constData(),
                                         "--nofork", "--print-address", nullptr};
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Not the test's own stderr: a daemon left behind by a test that crashed would hold the
        // test runner's pipe open, and the runner would wait for it until its time-out.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, VELQUOR_DBUS_DAEMON, &actions, nullptr,
                                        const_cast<char* const*>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The daemon prints its address as one line once it listens.
        std::string line;
        char c = 0;
        pollfd ready{out[0], POLLIN, 0};
        while (::poll(&ready, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        ::close(out[0]);
        address_ = QString::fromStdString(line).trimmed();
    }
    ~PrivateSystemBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    const QString& Address() const { return address_; }

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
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
