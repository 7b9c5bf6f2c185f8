/*
 * Runs the desktop shell through whole program lives, from start or failed start through hand-off,
 * menus, suspend and resume to exit, with fakes for the server and the addresses. Run blocks in
 * the message loop, so a test first queues its steps in a Script, whose timer ticks inside that
 * loop and carries out each step once its condition holds; the last one leads to the end of the
 * program. The exit code, the number of steps done and the log lines read from the hide form then
 * show what happened and in which order. Some server calls arrive off the UI thread, which is why
 * FakeServer's state is largely atomic.
 */
#include "ui/qt_desktop_shell.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/linux/power_events_logind.h"
#include "support/fake_logind.h"
#include "support/fake_power_events.h"
#include "support/qt_test_support.h"
#include "ui/hide_form.h"
#include "ui/logic/qr_bitmap.h"
#include "ui/qr_code_form.h"
#include "ui/qr_paint_box.h"

namespace velquor {
namespace {

using testing::Control;

class StaticAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> IPv4Addresses() override { return {"192.168.1.5"}; }
};

// Stands in for the HTTP server without opening a port. Activate either throws before it changes
// anything or records the port and turns active; Deactivate runs the test's hook first and turns
// inactive afterwards. The server therefore counts as active during the whole hook, and a script
// step waiting for !active goes on only after it.
class FakeServer final : public IHttpServer {
public:
    std::atomic<bool> active{false};
    bool fail = false;
    std::atomic<int> deactivations{0};
    // Runs on whichever thread stops the server and gets the pump function of that stop, which may
    // be empty, so test it before calling. Set the hook before Run, as it is read without a lock.
    std::function<void(const std::function<void()>&)> whileDeactivating;

    // The port a start on port 0 gets from the "system".
    std::uint16_t picked = 0;
    std::atomic<std::uint16_t> bound{0};

    void Activate(std::uint16_t port) override {
        if (fail) {
            throw std::runtime_error("port in use");
        }
        // The port is stored before active is set, so a thread that sees the server active also
        // reads the right port. Activate(0) with picked = 40123 makes BoundPort() 40123 until the
        // stop, and 0 after it.
        bound = port != 0 ? port : picked;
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
    std::uint16_t BoundPort() const override { return active ? bound.load() : std::uint16_t{0}; }
};

using testing::FakePowerEvents;

// Steps run one after another from the message loop, each once its condition holds.
class Script {
public:
    // Queue the steps before Run: an action that added one could move the vector's storage while
    // its own function is still running.
    void Then(std::function<bool()> when, std::function<void()> action) {
        steps_.push_back({std::move(when), std::move(action)});
    }
    void Start() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // At most one step runs per tick, so the loop can deal with the effects of an action
            // before the next condition is looked at. A condition is asked again every 5 ms and
            // should therefore be cheap and harmless to repeat.
            if (next_ < steps_.size() && steps_[next_].when()) {
                steps_[next_++].action();
            }
        });
        timer_.start();
        // A guard, not a measurement: a fault ends the loop with a code no test expects.
        QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    }
    // A step counts from the moment its action begins, so the one that ends the program is
    // included.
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

// Builds the symbol for the text and compares it with the image at one pixel per module, so the
// image must be the unscaled bitmap. Pure black counts as dark and any other colour as light.
bool ShowsSymbolOf(const QImage& image, const std::string& text) {
    const QrBitmap symbol = MakeQrBitmap(text);
    if (image.width() != symbol.Width || image.height() != symbol.Height) {
        return false;
    }
    for (int y = 0; y < symbol.Height; ++y) {
        for (int x = 0; x < symbol.Width; ++x) {
            if ((image.pixel(x, y) == qRgb(0, 0, 0)) != symbol.IsDark(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// Reads the log from the hide form's memo, so call it on the UI thread. Empty lines are dropped
// and the first 24 characters of the others are cut off, which leaves text that does not depend on
// the time of the run.
QStringList LogLines(QtDesktopShell& shell) {
    QStringList lines;
    for (const QString& line : Control<QPlainTextEdit>(shell.HideForm(), "Memo1")
                                   ->toPlainText()
                                   .split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) {
            lines << line.mid(24);  // past the time stamp
        }
    }
    return lines;
}

// The error box is modal and Run does not return while it is open. The script's timer keeps
// ticking meanwhile, finds the box and presses its default button, after which Run gives 1.
TEST(QtDesktopShell, FailedStartShowsTheErrorBoxAndEndsWithOne) {
    StaticAddresses addresses;
    FakeServer server;
    server.fail = true;
    QtDesktopShell shell(addresses, {true, false, 8080});
    QString title;
    QString text;
    Script script;
    script.Then(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Title and text are copied before the click, as the box may be gone once Run returns.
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
TEST(QtDesktopShell, HandOffAfterAFailedStartBringsTheErrorBoxForwardAndNoQrWindow) {
    StaticAddresses addresses;
    FakeServer server;
    server.fail = true;
    QtDesktopShell shell(addresses, {true, false, 8080});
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
    // Waits until the cover really is the active window; otherwise the box could still be in front
    // from its own opening and the last step would prove nothing.
    script.Then([&] { return QApplication::activeWindow() == &cover; },
                [&] {
                    // The join holds up the UI thread, so PostHandOff must queue its work and
                    // return. If it waited for the UI thread, neither side would go on.
                    std::thread receiver([&] { shell.PostHandOff(); });
                    receiver.join();
                });
    // The log line shows that the hand-off has been handled; before that, a hidden QR window would
    // say nothing.
    script.Then([&] { return LogLines(shell).contains(QStringLiteral("Receive DDE.")); },
                [&] { qrShown = shell.QrCodeForm().isVisible(); });
    script.Then([&] { return QApplication::activeWindow() == box; },
                [&] {
                    boxInFront = true;
                    box->defaultButton()->click();
                });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 1);
    EXPECT_EQ(script.Done(), 4u);
    EXPECT_FALSE(qrShown);
    EXPECT_TRUE(boxInFront);
    // Dismissed: the program is ending, and a hand-off now changes nothing.
    shell.VelquorExecuteMacro();
    EXPECT_FALSE(shell.QrCodeForm().isVisible());
    // One line comes from the posted hand-off and one from the direct call after Run. There are no
    // start or stop lines, as the server did not start.
    EXPECT_EQ(LogLines(shell), (QStringList{"Receive DDE.", "Receive DDE."}));
}

TEST(QtDesktopShell, StartShowsTheQrWindowLaterAndExitStopsTheServer) {
    StaticAddresses addresses;
    FakeServer server;
    QtDesktopShell shell(addresses, {true, false, 8080});
    bool qrVisibleBeforeExit = false;
    Script script;
    // Nothing in this test asks for the window, so its appearance comes from the start itself.
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] {
                    qrVisibleBeforeExit = true;
                    shell.HideForm().pop_Exit1Click();
                });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    EXPECT_TRUE(qrVisibleBeforeExit);
    // The edit still holds its last URL after the window is hidden, so it can be read after Run.
    EXPECT_EQ(Control<QLineEdit>(shell.QrCodeForm(), "Edit1")->text(),
              QStringLiteral("http://192.168.1.5:8080/"));
    EXPECT_FALSE(shell.QrCodeForm().isVisible());
    EXPECT_FALSE(server.active);
    EXPECT_EQ(LogLines(shell), (QStringList{"Start HttpServer Port=8080", "Stop HttpServer"}));
}

// The offscreen platform has no tray, as stock GNOME Shell: the QR window's own menu is then the
// way to the About box and out of the program.
TEST(QtDesktopShell, WithoutATrayTheQrWindowsRightClickOffersAboutAndExit) {
    // With a tray the window's menu need not appear, so the test stops here instead of waiting for
    // a popup.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this platform has a tray";
    StaticAddresses addresses;
    FakeServer server;
    QtDesktopShell shell(addresses, {false, false, 8080});
    QMenu* menu = nullptr;
    QStringList texts;
    Script script;
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] {
                    TQrCodeForm& form = shell.QrCodeForm();
                    const QPoint at = form.rect().center();
                    // The event carries the point twice, relative to the window and to the screen,
                    // as a real right click does.
                    QContextMenuEvent click(QContextMenuEvent::Mouse, at, form.mapToGlobal(at));
                    QApplication::sendEvent(&form, &click);
                });
    script.Then(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        },
        [&] {
            // The texts are collected before the trigger, because the last entry ends the program
            // and the menu may go with it.
            for (QAction* action : menu->actions()) {
                texts << action->text();
            }
            menu->actions().last()->trigger();
        });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&About..."), QStringLiteral("&Exit")}));
    EXPECT_FALSE(server.active);
}

TEST(QtDesktopShell, PortZeroShowsThePortTheServerListensOn) {
    StaticAddresses addresses;
    FakeServer server;
    // The settings ask for port 0 and the fake server answers with 40123, so each place that shows
    // a port must ask the server instead of the settings.
    server.picked = 40123;
    QtDesktopShell shell(addresses, {true, false, 0});
    QString shownUrl;
    Script script;
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] {
                    shownUrl = Control<QLineEdit>(shell.QrCodeForm(), "Edit1")->text();
                    shell.HideForm().pop_Exit1Click();
                });
    script.Start();
    std::ostringstream out;
    // Captures what Run prints. The old buffer goes back before the checks, so that their messages
    // reach the console, and before out is destroyed, which would leave std::cout with a dead
    // buffer.
    std::streambuf* const original = std::cout.rdbuf(out.rdbuf());
    const int code = shell.Run(server, nullptr);
    std::cout.rdbuf(original);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shownUrl, QStringLiteral("http://192.168.1.5:40123/"));
    EXPECT_TRUE(ShowsSymbolOf(Control<QrPaintBox>(shell.QrCodeForm(), "PaintBox1")->Bitmap(),
                              "http://192.168.1.5:40123/"))
        << "the symbol is made from the same URL";
    EXPECT_NE(out.str().find("Open http://192.168.1.5:40123/"), std::string::npos) << out.str();
    EXPECT_EQ(LogLines(shell), (QStringList{"Start HttpServer Port=40123", "Stop HttpServer"}));
}

TEST(QtDesktopShell, HandOffFromAnotherThreadShowsTheQrWindowWithoutWaiting) {
    StaticAddresses addresses;
    FakeServer server;
    // With the second setting true the start does not show the QR window, so its appearance below
    // is due to the hand-off alone.
    QtDesktopShell shell(addresses, {true, true, 8080});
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

// The tray's "URL..." is the user's own request: the hook runs before the QR window shows, and
// a hand-off does not run it.
TEST(QtDesktopShell, TheTraysUrlRunsTheUserHookBeforeTheQrWindowShows) {
    StaticAddresses addresses;
    FakeServer server;
    QtDesktopShell shell(addresses, {true, true, 8080});
    int hookRuns = 0;
    // Starts as true, so the final check passes only if the hook ran and found the window hidden.
    bool qrVisibleInHook = true;
    shell.OnUserAsksForUrl([&] {
        ++hookRuns;
        qrVisibleInHook = shell.QrCodeForm().isVisible();
    });
    QAction* urlAction = nullptr;
    // The entry is looked up by its text, so the test does not depend on its position in the menu.
    for (QAction* action : Control<QMenu>(shell.HideForm(), "PopupMenu1")->actions()) {
        if (action->text() == QStringLiteral("&URL...")) {
            urlAction = action;
        }
    }
    ASSERT_NE(urlAction, nullptr) << "no \"&URL...\" in the tray menu";
    Script script;
    script.Then([&] { return server.active.load(); }, [&] { shell.PostHandOff(); });
    // Closing the window here makes its next appearance the work of the tray entry, and hookRuns
    // is still 0 at this point because only a hand-off has happened.
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] {
                    EXPECT_EQ(hookRuns, 0) << "a hand-off ran the user's hook";
                    shell.QrCodeForm().close();
                });
    script.Then([&] { return !shell.QrCodeForm().isVisible(); }, [&] { urlAction->trigger(); });
    script.Then([&] { return shell.QrCodeForm().isVisible(); },
                [&] { shell.HideForm().pop_Exit1Click(); });
    script.Start();
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    EXPECT_EQ(script.Done(), 4u);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_FALSE(qrVisibleInHook);
}

TEST(QtDesktopShell, PowerEventsStopAndRestartOffTheUiThread) {
    StaticAddresses addresses;
    FakeServer server;
    FakePowerEvents power;
    QtDesktopShell shell(addresses, {true, true, 8080});
    // A connection that waits for the UI thread while the server is stopped: the stop runs on
    // the power worker, so the UI thread is free to serve the connection's log line.
    std::atomic<bool> connectionDone{false};
    std::atomic<bool> stopRanOffUi{false};
    QThread* ui = QThread::currentThread();
    server.whileDeactivating = [&](const std::function<void()>& pump) {
        if (QThread::currentThread() == ui) {
            return;  // the final stop: covered by the next test
        }
        stopRanOffUi = true;
        std::thread connection([&] {
            shell.Log().WriteLog("Get(200) /move.api x=1,y=1");
            connectionDone = true;
        });
        // Pumps until the log call has returned, for at least 20000 x 200 microseconds, about four
        // seconds, before giving up. The bound turns a deadlock into a failed check.
        for (int i = 0; i < 20000 && !connectionDone.load(); ++i) {
            if (pump) {
                pump();
            }
            QThread::usleep(200);
        }
        if (!connectionDone.load()) {
            shell.HideForm().close();  // unblocks the connection through shutdown
        }
        connection.join();
    };
    Script script;
    script.Then([&] { return server.active.load(); },
                [&] { power.callback(PowerEvent::Suspend, [] {}); });
    script.Then([&] { return !server.active.load(); },
                [&] { power.callback(PowerEvent::Resume, [] {}); });
    script.Then([&] { return server.active.load(); }, [&] { shell.HideForm().pop_Exit1Click(); });
    script.Start();
    EXPECT_EQ(shell.Run(server, &power), 0);
    EXPECT_EQ(script.Done(), 3u);
    EXPECT_TRUE(stopRanOffUi);
    EXPECT_TRUE(connectionDone);
    // The connection's line stands between "System Suspend." and "Stop HttpServer": the UI thread
    // wrote it while the stop was still under way on the other thread.
    EXPECT_EQ(LogLines(shell),
              (QStringList{"Start HttpServer Port=8080", "System Suspend.",
                           "Get(200) /move.api x=1,y=1", "Stop HttpServer", "System Resum Suspend.",
                           "Start HttpServer Port=8080", "Stop HttpServer"}));
    EXPECT_FALSE(shell.QrCodeForm().isVisible()) << "/noqr: the lifecycle never shows it";
}

// logind sleeps as soon as no delay inhibitor is left: the program's goes only once the server
// has stopped, and a new one is taken on resume, so the stop really happens before the sleep.
TEST(QtDesktopShell, TheSleepWaitsForTheStopThroughLogindsInhibitor) {
    testing::PrivateSystemBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection logindBus =
        QDBusConnection::connectToBus(daemon.Address(), QStringLiteral("shell-logind"));
    QDBusConnection programBus =
        QDBusConnection::connectToBus(daemon.Address(), QStringLiteral("shell-program"));
    testing::FakeLogind logind(logindBus);
    ASSERT_TRUE(logind.Register());
    {
        StaticAddresses addresses;
        FakeServer server;
        LogindPowerEvents power(programBus);
        QtDesktopShell shell(addresses, {true, true, 8080});
        QThread* ui = QThread::currentThread();
        std::atomic<int> suspendedWith{-1};
        // -1 means that no stop off the UI thread was seen, 0 that the inhibitor was already
        // released by then, and 1 that it was still held.
        std::atomic<int> heldDuringStop{-1};
        server.whileDeactivating = [&](const std::function<void()>&) {
            // The final stop runs on the UI thread, after the sleep this is about, and must not
            // overwrite the result.
            if (QThread::currentThread() != ui) {
                heldDuringStop = testing::FakeLogind::WriteEndOpen(suspendedWith.load()) ? 1 : 0;
            }
        };
        Script script;
        script.Then(
            [&] {
                return server.active.load() && logind.Inhibitors().size() == 1 && logind.Held(0);
            },
            [&] {
                // Stored before the signal goes out, since the stop it sets off may read the value
                // from another thread at once.
                suspendedWith = logind.Inhibitors()[0].readEnd;
                logind.PrepareForSleep(true);
            });
        // Both conditions are needed: resuming before the inhibitor is released would skip the
        // very step under test.
        script.Then([&] { return !server.active.load() && !logind.Held(0); },
                    [&] { logind.PrepareForSleep(false); });
        script.Then(
            [&] {
                // The fake keeps the released inhibitor in its list, so the new one taken on
                // resume is the second, at index 1.
                return server.active.load() && logind.Inhibitors().size() == 2 && logind.Held(1);
            },
            [&] { shell.HideForm().pop_Exit1Click(); });
        script.Start();
        EXPECT_EQ(shell.Run(server, &power), 0);
        EXPECT_EQ(script.Done(), 3u);
        EXPECT_EQ(heldDuringStop.load(), 1) << "the sleep was let go before the server stopped";
        EXPECT_EQ(logind.HeldCount(), 0u) << "an inhibitor outlived the program's run";
        EXPECT_EQ(LogLines(shell), (QStringList{"Start HttpServer Port=8080", "System Suspend.",
                                                "Stop HttpServer", "System Resum Suspend.",
                                                "Start HttpServer Port=8080", "Stop HttpServer"}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("shell-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell-program"));
}

TEST(QtDesktopShell, ExitWhileAConnectionWaitsForTheUiThreadDoesNotHang) {
    StaticAddresses addresses;
    FakeServer server;
    QtDesktopShell shell(addresses, {true, true, 8080});
    std::atomic<bool> connectionDone{false};
    // Declared outside the script because it starts in one of its steps and is joined after Run
    // has returned.
    std::thread connection;
    Script script;
    // The connection starts waiting for the UI thread just as the program is told to end.
    script.Then([&] { return server.active.load(); },
                [&] {
                    connection = std::thread([&] {
                        shell.Log().WriteLog("Get(200) /pos.api");
                        connectionDone = true;
                    });
                    shell.HideForm().pop_Exit1Click();
                });
    script.Start();
    // Runs on the thread that stops the server. Pumping lets the connection's waiting log call
    // finish; without it the stop would wait for a connection that itself waits for the UI thread.
    server.whileDeactivating = [&](const std::function<void()>& pump) {
        for (int i = 0; i < 20000 && !connectionDone.load(); ++i) {
            if (pump) {
                pump();
            }
            QThread::usleep(200);
        }
    };
    EXPECT_EQ(shell.Run(server, nullptr), 0);
    connection.join();
    EXPECT_TRUE(connectionDone);
    // The exit must stop the server exactly once, even with a connection still waiting.
    EXPECT_EQ(server.deactivations.load(), 1);
    // Only the last line is compared, as the connection's own line races with the shutdown.
    EXPECT_EQ(LogLines(shell).back(), QStringLiteral("Stop HttpServer"));
}

}  // namespace
}  // namespace velquor
