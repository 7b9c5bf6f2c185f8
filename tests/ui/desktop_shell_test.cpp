/*
 * Runs the desktop shell's real message loop against a fake server and fake power events, and
 * checks its exit code, windows and log. Run blocks the test, so each test first queues steps in a
 * Script, whose timer then fires inside that loop and plays the user, a second start or the
 * system. The fakes share their state with the steps, which wait on it before acting. The last two
 * tests also make a connection thread wait for the UI thread while the server is being stopped, to
 * show that neither blocks the other.
 */
#include "ui/desktop_shell.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qt_test_support.h"
#include "ui/hide_form.h"
#include "ui/qr_code_form.h"

namespace velquor {
namespace {

// One fixed address makes the URL in the QR window predictable.
class StaticAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> IPv4Addresses() override { return {"192.168.1.5"}; }
};

// The flag and the counter are atomic because Deactivate may run on another thread while the UI
// thread's steps poll them; the plain members are set before Run.
class FakeServer final : public IHttpServer {
public:
    std::atomic<bool> active{false};
    bool fail = false;
    std::atomic<int> deactivations{0};
    // Called at the start of Deactivate, while the server still counts as active, and given the
    // pump, which may be empty.
    std::function<void(const std::function<void()>&)> whileDeactivating;

    void Activate(std::uint16_t) override {
        if (fail) {
            // Thrown before the flag is set, so a failed start leaves the server inactive.
            throw std::runtime_error("port in use");
        }
        active = true;
    }
    void Deactivate(const std::function<void()>& pump) override {
        if (whileDeactivating) {
            whileDeactivating(pump);
        }
        ++deactivations;
        active = false;
    }
    bool Active() const override { return active; }
};

class FakePowerEvents final : public IPowerEvents {
public:
    std::function<void(PowerEvent)> callback;
    bool Start(std::function<void(PowerEvent)> cb) override {
        callback = std::move(cb);
        return true;
    }
    void Stop() override { callback = nullptr; }
};

// Steps run one after another from the message loop, each once its condition holds.
class Script {
public:
    // The condition is asked again on each tick until it holds, so it should be quick and change
    // nothing.
    void Then(std::function<bool()> when, std::function<void()> action) {
        steps_.push_back({std::move(when), std::move(action)});
    }
    void Start() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // At most one step runs per tick, and the index moves on before the action is called,
            // so no step runs twice.
            if (next_ < steps_.size() && steps_[next_].when()) {
                steps_[next_++].action();
            }
        });
        // Nothing fires until a message loop runs, so a test may start the script before calling
        // Run and still set up its fakes in between.
        timer_.start();
        // A guard, not a measurement: a fault ends the loop with a code no test expects.
        QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    }
    // The number of steps begun; tests compare it with the number queued to see that the script
    // got to its end.
    std::size_t Done() const { return next_; }

private:
    struct Step {
        std::function<bool()> when;
        std::function<void()> action;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// Reads the log from the memo widget itself, so it belongs on the UI thread.
QStringList LogLines(DesktopShell& shell) {
    QStringList lines;
    for (const QString& line : shell.HideForm().Memo1()->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) {
            // The first 24 characters are dropped, so the tests can compare whole lines without
            // knowing the time.
            lines << line.mid(24);  // past the time stamp
        }
    }
    return lines;
}

TEST(DesktopShell, FailedStartShowsTheErrorBoxAndEndsWithOne) {
    StaticAddresses addresses;
    FakeServer server;
    server.fail = true;
    DesktopShell shell(addresses, {true, false, 8080});
    QString title;
    QString text;
    Script script;
    script.Then(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Title and text are copied before the click, since the box need not outlive its
            // dismissal.
            title = box->windowTitle();
            text = box->text();
            box->defaultButton()->click();
        });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 1);
    EXPECT_EQ(title, QStringLiteral("エラー"));
    EXPECT_EQ(text, QStringLiteral("Could not start the http server.\nport=8080"));
    EXPECT_FALSE(shell.QrCodeForm().isVisible());
    EXPECT_TRUE(LogLines(shell).isEmpty()) << "a failed start logs nothing";
}

// The QR window would offer a URL that nothing serves: a second start gets the error box.
TEST(DesktopShell, HandOffAfterAFailedStartBringsTheErrorBoxForwardAndNoQrWindow) {
    StaticAddresses addresses;
    FakeServer server;
    server.fail = true;
    DesktopShell shell(addresses, {true, false, 8080});
    // A plain window of the test's own that takes the focus away from the error box.
    QWidget cover;
    QMessageBox* box = nullptr;
    bool boxInFront = false;
    bool qrShown = false;
    Script script;
    script.Then(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Another window in front, as when the user has gone on working meanwhile.
            cover.show();
            cover.activateWindow();
        });
    script.Then([&] { return QApplication::activeWindow() == &cover; },
                [&] {
                    std::thread receiver([&] { shell.PostHandOff(); });
                    // Joining here blocks the UI thread, so PostHandOff has to return without it;
                    // the log line the next step waits for can appear only after this action has
                    // ended.
                    receiver.join();
                });
    script.Then([&] { return LogLines(shell).contains(QStringLiteral("Receive DDE.")); },
                [&] { qrShown = shell.QrCodeForm().isVisible(); });
    // The cover was the active window two steps ago, so this holds only once the box has been
    // brought forward again.
    script.Then([&] { return QApplication::activeWindow() == box; },
                [&] {
                    boxInFront = true;
                    box->defaultButton()->click();
                });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 1);
    // All four steps ran, so the loop ended through the click on the box and not through the
    // guard.
    EXPECT_EQ(script.Done(), 4u);
    EXPECT_FALSE(qrShown);
    EXPECT_TRUE(boxInFront);
    // Dismissed: the program is ending, and a hand-off now changes nothing.
    shell.VelquorExecuteMacro();
    EXPECT_FALSE(shell.QrCodeForm().isVisible());
    EXPECT_EQ(LogLines(shell), (QStringList{"Receive DDE.", "Receive DDE."}));
}

TEST(DesktopShell, StartShowsTheQrWindowLaterAndExitStopsTheServer) {
    StaticAddresses addresses;
    FakeServer server;
    // The second option is false here, which lets the start show the QR window by itself; the
    // tests that pass true rely on it staying hidden.
    DesktopShell shell(addresses, {true, false, 8080});
    bool qrVisibleBeforeExit = false;
    Script script;
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] {
                    qrVisibleBeforeExit = true;
                    // Ends the program the way the user does, through the menu's exit item.
                    shell.HideForm().pop_Exit1Click();
                });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    EXPECT_TRUE(qrVisibleBeforeExit);
    // Built from the fake's only address and the port in the options.
    EXPECT_EQ(shell.QrCodeForm().Edit1()->text(), QStringLiteral("http://192.168.1.5:8080/"));
    EXPECT_FALSE(shell.QrCodeForm().isVisible());
    EXPECT_FALSE(server.active);
    EXPECT_EQ(LogLines(shell), (QStringList{"Start HttpServer Port=8080", "Stop HttpServer"}));
}

TEST(DesktopShell, HandOffFromAnotherThreadShowsTheQrWindowWithoutWaiting) {
    StaticAddresses addresses;
    FakeServer server;
    // With the QR window switched off for the start, its appearance can come only from the
    // hand-off.
    DesktopShell shell(addresses, {true, true, 8080});
    Script script;
    script.Then([&] { return server.active.load(); },
                [&] {
                    // The hand-off server's thread must not wait for the UI thread.
                    std::thread receiver([&] { shell.PostHandOff(); });
                    receiver.join();
                });
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] { shell.HideForm().pop_Exit1Click(); });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    EXPECT_EQ(script.Done(), 2u);
    EXPECT_EQ(LogLines(shell),
              (QStringList{"Start HttpServer Port=8080", "Receive DDE.", "Stop HttpServer"}));
}

TEST(DesktopShell, PowerEventsStopAndRestartOffTheUiThread) {
    StaticAddresses addresses;
    FakeServer server;
    FakePowerEvents power;
    DesktopShell shell(addresses, {true, true, 8080});
    // A connection that waits for the UI thread while the server is stopped: the stop runs on
    // the power worker, so the UI thread is free to serve the connection's log line.
    std::atomic<bool> connectionDone{false};
    std::atomic<bool> stopRanOffUi{false};
    QThread* ui = QThread::currentThread();
    server.whileDeactivating = [&](const std::function<void()>& pump) {
        // Only the stop on suspend is examined here; without this return the hook would start a
        // second connection at exit and add another log line.
        if (QThread::currentThread() == ui) {
            return;  // the final stop: covered by the next test
        }
        stopRanOffUi = true;
        std::thread connection([&] {
            shell.Log().WriteLog("Get(200) /move.api x=1,y=1");
            connectionDone = true;
        });
        // Bounded to 20000 rounds of 200 microseconds, at least 4 seconds, so a connection that is
        // never served fails the test instead of hanging it.
        for (int i = 0; i < 20000 && !connectionDone.load(); ++i) {
            if (pump) {
                pump();
            }
            QThread::usleep(200);
        }
        if (!connectionDone.load()) {
            shell.HideForm().close();  // unblocks the connection through shutdown
        }
        // The thread refers to locals of the test, so it is joined before the hook returns.
        connection.join();
    };
    Script script;
    // The callback is empty until the shell has passed one to Start, and calling an empty
    // std::function throws. The three steps follow the server's flag from true to false and back
    // to true, so each event is sent only after the previous one has taken effect.
    script.Then([&] { return server.active.load(); }, [&] { power.callback(PowerEvent::Suspend); });
    script.Then([&] { return !server.active.load(); }, [&] { power.callback(PowerEvent::Resume); });
    script.Then([&] { return server.active.load(); }, [&] { shell.HideForm().pop_Exit1Click(); });
    script.Start();
    EXPECT_EQ(shell.Run(server, &power), 0);
    EXPECT_EQ(script.Done(), 3u);
    EXPECT_TRUE(stopRanOffUi);
    EXPECT_TRUE(connectionDone);
    // The connection's line stands between the suspend and the stop, which shows that the UI
    // thread served it while the server was still being stopped.
    EXPECT_EQ(LogLines(shell),
              (QStringList{"Start HttpServer Port=8080", "System Suspend.",
                           "Get(200) /move.api x=1,y=1", "Stop HttpServer", "System Resum Suspend.",
                           "Start HttpServer Port=8080", "Stop HttpServer"}));
    EXPECT_FALSE(shell.QrCodeForm().isVisible()) << "/noqr: the lifecycle never shows it";
}

TEST(DesktopShell, ExitWhileAConnectionWaitsForTheUiThreadDoesNotHang) {
    StaticAddresses addresses;
    FakeServer server;
    DesktopShell shell(addresses, {true, true, 8080});
    std::atomic<bool> connectionDone{false};
    std::thread connection;
    Script script;
    // The connection starts waiting for the UI thread just as the program is told to end.
    script.Then([&] { return server.active.load(); },
                [&] {
                    // Not joined in this action: the thread may be waiting for the UI thread,
                    // which would then be waiting for it.
                    connection = std::thread([&] {
                        shell.Log().WriteLog("Get(200) /pos.api");
                        connectionDone = true;
                    });
                    shell.HideForm().pop_Exit1Click();
                });
    script.Start();
    // Set after the script is started but before Run, so it is in place before any step can ask
    // for the exit.
    server.whileDeactivating = [&](const std::function<void()>& pump) {
        for (int i = 0; i < 20000 && !connectionDone.load(); ++i) {
            // When the stop runs on the UI thread, that thread is busy in this loop, and the pump
            // is what lets it serve the waiting connection.
            if (pump) {
                pump();
            }
            QThread::usleep(200);
        }
    };
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    connection.join();
    EXPECT_TRUE(connectionDone);
    // Exit leads to exactly one stop, even with a connection waiting.
    EXPECT_EQ(server.deactivations.load(), 1);
    // Only the last line is checked, which leaves open whether the connection's own line reached
    // the log during the exit.
    EXPECT_EQ(LogLines(shell).back(), QStringLiteral("Stop HttpServer"));
}

}  // namespace
}  // namespace velquor
