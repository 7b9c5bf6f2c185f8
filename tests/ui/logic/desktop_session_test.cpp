/*
 * Runs DesktopSession against fakes and compares what it asks of them with the expected order of
 * events. A typical test queues steps on FakeFrontEnd, then calls Run, which enters the fake's
 * RunLoop on the test's own thread; the loop serves the UI queue and fires at most one step a
 * round until QuitLoop sets the flag. FakeServer's active flag and hook show when, and on which
 * thread, the server is stopped. The steps must include an exit, unless the start fails and the
 * session quits by itself.
 */
#include "ui/logic/desktop_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/pairing_key.h"
#include "platform/durable_file.h"
#include "support/fake_power_events.h"
#include "support/fakes.h"
#include "support/temporary_folder.h"

namespace velquor {
namespace {

using testing::RecordingQrWindow;

// One fixed private address, so that the expected URLs can be written out.
class StaticAddresses final : public ILocalAddresses {
public:
    std::vector<std::string> IPv4Addresses() override { return {"192.168.1.5"}; }
};

class FakeServer final : public IHttpServer {
public:
    bool fail = false;
    // Atomic because a power event stops the server on another thread while test code reads the
    // flag.
    std::atomic<bool> active{false};
    std::function<void(const std::function<void()>&)> whileDeactivating;
    void Activate(std::uint16_t) override {
        if (fail) {
            throw std::runtime_error("port in use");
        }
        active = true;
    }
    void Deactivate(const std::function<void()>& pump) override {
        // The hook runs while the server still counts as active, on the thread that called
        // Deactivate, which is how a test learns that thread.
        if (whileDeactivating) {
            whileDeactivating(pump);
        }
        active = false;
    }
    bool Active() const override { return active; }
    // The port passed to Activate is ignored; 8080 matches what the tests that run a session
    // configure.
    std::uint16_t BoundPort() const override { return active ? 8080 : 0; }
};

using testing::FakePowerEvents;

// A front end that writes down what the session asks of it, in order. Its loop serves the
// synchronised calls and runs the test's steps, each once its condition holds; the log is a
// list that records on which thread each line was written.
class FakeFrontEnd final : public IDesktopFrontEnd {
public:
    // The queue recognises the UI thread by comparing ids. Its wake-up does nothing, because
    // RunLoop polls the queue every millisecond and needs no waking.
    FakeFrontEnd()
        : ui(UiCallQueue::kDefaultStartBound,
             {[this] { return std::this_thread::get_id() == uiThread; }, [] {}}) {}

    class Log final : public ILog {
    public:
        explicit Log(FakeFrontEnd& owner) : owner_(owner) {}
        // An open gate lets each line through, so the order of events can be checked in sessions
        // without debug mode too.
        bool GateOpen() const override { return true; }
        void WriteLog(const std::string& text) override { owner_.Record("log " + text); }

    private:
        FakeFrontEnd& owner_;
    };

    void Record(const std::string& event) {
        // The lock lets the session log from any thread while the test's loop looks through the
        // events.
        const std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy, so the caller can search it without holding the lock. Each call makes a new
    // one: iterators must come from a single stored result.
    std::vector<std::string> Events() {
        const std::lock_guard lock(mutex);
        return events;
    }
    // Matches the whole entry, prefix included: a log line is found as "log Receive DDE.", not by
    // its text alone.
    bool Saw(const std::string& event) {
        const std::vector<std::string> seen = Events();
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
    // Steps fire strictly in the order they were added; a later condition is not even tested until
    // the earlier steps have run. Add them before Run: an action that added one could make the
    // vector move the very function being executed.
    void Then(std::function<bool()> when, std::function<void()> action) {
        steps.push_back({std::move(when), std::move(action)});
    }

    ILog& MainWindowLog() override { return log; }
    IQrWindowControl& QrWindowControl() override { return qr; }
    void ShowTrayIcon() override { Record("tray"); }
    void ShowMainWindow() override { Record("main window"); }
    void MainWindowCreated() override { Record("created"); }
    void ArmStartupTimer(int intervalMs) override {
        Record("arm " + std::to_string(intervalMs));
        // No real timer runs. The flag tells a step that it may call StartupTimer1Timer itself,
        // which spares the test the two-second wait.
        timerArmed = true;
    }
    void StopStartupTimer() override {
        Record("stop timer");
        timerArmed = false;
    }
    void ShowQrWindow() override { Record("qr"); }
    void CloseQrWindowIfVisible() override { Record("close qr"); }
    void RefreshQrWindow() override { Record("refresh qr"); }
    // Kept apart: most tests follow the start and stop order, not the menu.
    void ShowPairingItems(const PairingMenuState& state) override { pairingItems.push_back(state); }
    void ShowMessageDlg(const std::string& text, TMsgDlgType type) override {
        // Only the first 32 characters are kept, enough for the full "Could not start the http
        // server." (exactly 32) while longer explanations may change without breaking the order
        // checks.
        Record((type == TMsgDlgType::mtError ? "error " : "box ") + text.substr(0, 32));
        // Modal: the box's own loop runs until it is dismissed.
        if (duringMessageDlg) {
            // Runs inside the call, so the session is still waiting for the box while the test
            // acts. RunLoop is not serving the queue for it here; the callback has to do that.
            duringMessageDlg();
        }
    }
    void RaiseMessageDlg() override { Record("raise box"); }
    void QuitLoop(int exitCode) override {
        Record("quit " + std::to_string(exitCode));
        // The flag is never reset, so a quit before RunLoop makes the loop end without a single
        // round. The failed start relies on this.
        quit = true;
    }
    void RunLoop() override {
        Record("loop");
        // A guard, not a measurement: a fault ends the loop instead of hanging the test.
        for (int round = 0; round < 30000 && !quit; ++round) {
            // Served before the step's condition is tested, so what one step posted has had its
            // turn before the next step is considered.
            ui.ServePending();
            if (next < steps.size() && steps[next].when()) {
                // The index moves on before the action is called, so a step fires once.
                steps[next++].action();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Record("loop ended");
    }

    // Declared before ui, whose thread check reads it, and taken at construction: the fixture must
    // be built on the thread that calls Run.
    const std::thread::id uiThread = std::this_thread::get_id();
    UiCallQueue ui;
    Log log{*this};
    RecordingQrWindow qr;
    std::mutex mutex;
    std::vector<std::string> events;
    struct Step {
        std::function<bool()> when;
        std::function<void()> action;
    };
    std::vector<Step> steps;
    std::size_t next = 0;
    bool quit = false;
    bool timerArmed = false;
    std::function<void()> duringMessageDlg;
    std::vector<PairingMenuState> pairingItems;
};

// Hands over from another thread, as the hand-off server does, and returns at once.
void HandOffFromAnotherThread(DesktopSession& session) {
    std::thread receiver([&] { session.PostHandOff(); });
    // The caller is the UI thread, so this join comes back only because PostHandOff does not wait
    // for it to serve the queue.
    receiver.join();
}

// Each test creates its session as a local, so the session is gone before the fakes it refers to.
struct SessionFixture : ::testing::Test {
    StaticAddresses addresses;
    FakeServer server;
    FakeFrontEnd frontEnd;
};

TEST_F(SessionFixture, StartsAndStopsInOrder) {
    // The first option, debug mode, brings up the main window; the second, when true, keeps the QR
    // window from showing at the start; the third is the port.
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {true, false, 8080});
    frontEnd.Then([&] { return frontEnd.timerArmed; }, [&] { session.StartupTimer1Timer(); });
    frontEnd.Then([&] { return frontEnd.Saw("qr"); }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, nullptr), 0);
    // Up to "loop" comes the start, "qr" is the timer step, and everything after "loop ended" is
    // the clean-up, in which the QR window closes before the server stops.
    EXPECT_EQ(frontEnd.Events(), (std::vector<std::string>{
                                     "tray", "log Start HttpServer Port=8080", "arm 2000",
                                     "created", "main window", "loop", "qr", "quit 0", "loop ended",
                                     "close qr", "log Stop HttpServer", "stop timer"}));
    EXPECT_FALSE(server.active);
}

TEST_F(SessionFixture, WithoutDebugOrQrNeitherWindowIsShown) {
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, true, 8080});
    frontEnd.Then([] { return true; }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, nullptr), 0);
    // Compared with the start above, "arm 2000", "main window" and "qr" are absent: with the QR
    // window off, the timer is not armed at all.
    EXPECT_EQ(frontEnd.Events(),
              (std::vector<std::string>{"tray", "log Start HttpServer Port=8080", "created", "loop",
                                        "quit 0", "loop ended", "close qr", "log Stop HttpServer",
                                        "stop timer"}));
}

TEST_F(SessionFixture, AFailedStartShowsTheErrorBoxAndEndsWithOne) {
    server.fail = true;
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {true, false, 8080});
    // No exit step is queued: the session asks to quit with 1 before the loop begins, so "loop"
    // and "loop ended" follow each other directly.
    EXPECT_EQ(session.Run(server, nullptr), 1);
    // The box comes before the main window counts as created: it is centred on the screen.
    // Nothing was started, so nothing is logged as stopped.
    EXPECT_EQ(frontEnd.Events(),
              (std::vector<std::string>{"tray", "error Could not start the http server.", "quit 1",
                                        "created", "main window", "loop", "loop ended", "close qr",
                                        "stop timer"}));
}

TEST_F(SessionFixture, AHandOffShowsTheQrWindowOnTheUiThread) {
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {true, true, 8080});
    frontEnd.Then([] { return true; }, [&] { HandOffFromAnotherThread(session); });
    frontEnd.Then([&] { return frontEnd.Saw("qr"); }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, nullptr), 0);
    const std::vector<std::string> events = frontEnd.Events();
    const auto dde = std::find(events.begin(), events.end(), "log Receive DDE.");
    ASSERT_NE(dde, events.end());
    // Nothing may come between the log line and the window, so the neighbouring entry is compared
    // instead of searching for "qr".
    EXPECT_EQ(*(dde + 1), "qr");
}

// After a failed start the QR window would offer a URL that nothing serves.
TEST_F(SessionFixture, AHandOffDuringTheErrorBoxBringsTheBoxForwardInstead) {
    server.fail = true;
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {true, false, 8080});
    frontEnd.duringMessageDlg = [&] {
        HandOffFromAnotherThread(session);
        // The receiver has only posted the hand-off; the UI thread must serve it here, inside the
        // box, for at least 20 seconds at most tries before giving up.
        for (int i = 0; i < 20000 && !frontEnd.Saw("raise box"); ++i) {
            frontEnd.ui.ServePending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    EXPECT_EQ(session.Run(server, nullptr), 1);
    const std::vector<std::string> events = frontEnd.Events();
    // The raise falls between the error box and the quit, so it happened while the box was open.
    // The entries after these five are the same clean-up as in the failed start.
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
              (std::vector<std::string>{"tray", "error Could not start the http server.",
                                        "log Receive DDE.", "raise box", "quit 1"}));
    EXPECT_FALSE(frontEnd.Saw("qr"));
}

// A source may hold the system back until the event was acted on: each event's done call comes
// once, after the server has stopped or started.
TEST_F(SessionFixture, PowerEventsStopAndStartTheServerOffTheUiThread) {
    FakePowerEvents power;
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {true, true, 8080});
    std::atomic<bool> stoppedOffUi{false};
    server.whileDeactivating = [&](const std::function<void()>&) {
        // The flag is set and never cleared, so the final stop at the end of the run cannot undo
        // what the suspend showed, whichever thread it comes on.
        if (std::this_thread::get_id() != frontEnd.uiThread) {
            stoppedOffUi = true;
        }
    };
    std::mutex doneMutex;
    std::vector<std::string> done;  // the event and whether the server was active then
    const auto doneFor = [&](const std::string& event) {
        // The event name is captured by value because the returned function outlives this call;
        // the locals it refers to outlive the run.
        return [&, event] {
            const std::lock_guard lock(doneMutex);
            done.push_back(event + (server.active.load() ? " active" : " inactive"));
        };
    };
    const auto doneCount = [&] {
        const std::lock_guard lock(doneMutex);
        return done.size();
    };
    // The callback is set once the session listens. Each later step waits for the done count, so
    // Resume is not sent before Suspend has been acted on, nor the exit before Resume has.
    frontEnd.Then([&] { return power.callback != nullptr; },
                  [&] { power.callback(PowerEvent::Suspend, doneFor("suspend")); });
    frontEnd.Then([&] { return doneCount() == 1; },
                  [&] { power.callback(PowerEvent::Resume, doneFor("resume")); });
    frontEnd.Then([&] { return doneCount() == 2; }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, &power), 0);
    EXPECT_TRUE(stoppedOffUi);
    EXPECT_EQ(power.callback, nullptr) << "stopped at the end of the run";
    // Comparing the whole list also proves that each done call came once: a repeated one would add
    // a third entry.
    EXPECT_EQ(done, (std::vector<std::string>{"suspend inactive", "resume active"}));
    std::vector<std::string> logged;
    for (const std::string& event : frontEnd.Events()) {
        // rfind with position 0 can match only at the start, which makes it a prefix test;
        // substr(4) then cuts off "log ".
        if (event.rfind("log ", 0) == 0) {
            logged.push_back(event.substr(4));
        }
    }
    // The first stop belongs to the suspend and the last to the exit, with a new start between
    // them on the same port.
    EXPECT_EQ(logged, (std::vector<std::string>{"Start HttpServer Port=8080", "System Suspend.",
                                                "Stop HttpServer", "System Resum Suspend.",
                                                "Start HttpServer Port=8080", "Stop HttpServer"}));
}

// The user's request for the URL runs the hook before the QR window shows; a hand-off shows
// the window without it, and what is posted after a hand-off runs after it, on the UI thread.
TEST_F(SessionFixture, TheUsersUrlRunsTheHookFirstAndAHandOffDoesNot) {
    // With the startup QR window switched off, each "qr" below comes from a request made by the
    // test.
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, true, 8080});
    session.OnUserAsksForUrl([&] {
        EXPECT_EQ(std::this_thread::get_id(), frontEnd.uiThread);
        frontEnd.Record("hook");
    });
    frontEnd.Then([] { return true; },
                  [&] {
                      std::thread receiver([&] {
                          session.PostHandOff();
                          session.PostToUi([&] {
                              EXPECT_EQ(std::this_thread::get_id(), frontEnd.uiThread);
                              frontEnd.Record("posted");
                          });
                      });
                      // Both posts return while the UI thread is blocked here, so neither waits;
                      // their effects appear once the loop serves the queue.
                      receiver.join();
                  });
    // Waiting for "posted" keeps the hand-off's events ahead of the user's request, so the order
    // below is fixed.
    frontEnd.Then([&] { return frontEnd.Saw("posted"); }, [&] { session.UserAsksForUrl(); });
    frontEnd.Then([] { return true; }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, nullptr), 0);
    std::vector<std::string> seen;
    for (const std::string& event : frontEnd.Events()) {
        if (event == "hook" || event == "qr" || event == "posted" || event == "log Receive DDE.") {
            seen.push_back(event);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"log Receive DDE.", "qr", "posted", "hook", "qr"}));
}

// The error of a start that cannot go on, before the session runs: the front end's error box.
TEST_F(SessionFixture, AnErrorBeforeTheRunIsTheFrontEndsErrorBox) {
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, true, 8080});
    // Works without Run, as the single recorded event shows: no tray icon, no server start and no
    // loop.
    session.ShowError("no remote desktop session");
    EXPECT_EQ(frontEnd.Events(), (std::vector<std::string>{"error no remote desktop session"}));
}

TEST_F(SessionFixture, TheUrlNamesTheConfiguredPortBeforeAnyStart) {
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, false, 8080});
    // Run was not called, so there is no server to report a bound port and 8080 can come only from
    // the options.
    EXPECT_EQ(session.Url(), "http://192.168.1.5:8080/");
    EXPECT_EQ(session.TitleAddress(), "192.168.1.5");
}

// The same page under the announced .local name: the port and key of the IP one, or nothing
// when no name was announced.
TEST_F(SessionFixture, TheLocalUrlFollowsTheNameThePortAndTheKey) {
    testing::TemporaryFolder folder;
    // The byte source fills the key with a constant, which is enough here because only one key is
    // made; returning true reports success.
    PairingKey pairing(SettingsFile(folder.Path() / "velquor.conf", ReplaceFileDurably),
                       [](std::span<std::uint8_t> out) {
                           for (std::uint8_t& byte : out) {
                               byte = 7;
                           }
                           return true;
                       });
    ASSERT_EQ(pairing.Load(true), "");
    DesktopSession::Options options{false, true, 8080, &pairing};
    // Set by name after the shorter initialiser, which leaves localName at its default.
    options.localName = "mypc.local";
    DesktopSession named(frontEnd, frontEnd.ui, addresses, options);
    EXPECT_EQ(named.LocalUrl(), "http://mypc.local:8080/#k=" + pairing.UrlKey());
    DesktopSession unnamed(frontEnd, frontEnd.ui, addresses, {false, true, 80});
    EXPECT_EQ(unnamed.LocalUrl(), "");
}

// The URL carries the key while one is required; the menu's items show it from the start, and
// each change reaches the QR window at once.
TEST_F(SessionFixture, PairingPutsTheKeyInTheUrlAndTheMenuChangesIt) {
    testing::TemporaryFolder folder;
    std::uint8_t next = 0;
    PairingKey pairing(SettingsFile(folder.Path() / "velquor.conf", ReplaceFileDurably),
                       [&](std::span<std::uint8_t> out) {
                           for (std::uint8_t& byte : out) {
                               // The counter runs on from one key to the next, so a new key
                               // differs from the first. A constant source would make the two
                               // equal and fail the check below.
                               byte = ++next;
                           }
                           return true;
                       });
    ASSERT_EQ(pairing.Load(true), "");
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, true, 8080, &pairing});
    // Kept as a copy, because the first step replaces the key.
    const std::string first = pairing.UrlKey();
    EXPECT_EQ(session.Url(), "http://192.168.1.5:8080/#k=" + first);

    std::vector<std::string> urls;
    frontEnd.Then([] { return true; }, [&] { session.PairingItems().NewKeyClicked(); });
    frontEnd.Then([] { return true; },
                  [&] {
                      // The URL is read one round after the click that changed it, so anything the
                      // click posted has been served by then.
                      urls.push_back(session.Url());
                      session.PairingItems().RequireClicked();
                  });
    frontEnd.Then([] { return true; },
                  [&] {
                      urls.push_back(session.Url());
                      session.RequestExit(0);
                  });
    EXPECT_EQ(session.Run(server, nullptr), 0);

    ASSERT_EQ(urls.size(), 2u);
    EXPECT_NE(urls[0], "http://192.168.1.5:8080/#k=" + first);
    // Only the key may differ from the first URL: address, port and fragment name stay as they
    // were.
    EXPECT_EQ(urls[0].rfind("http://192.168.1.5:8080/#k=", 0), 0u) << urls[0];
    EXPECT_EQ(urls[1], "http://192.168.1.5:8080/");
    // The state at the start, after the new key and after Require was switched off. The first two
    // are equal because a new key changes no flag; the last also disables the new key item.
    EXPECT_EQ(frontEnd.pairingItems,
              (std::vector<PairingMenuState>{
                  {true, true, true}, {true, true, true}, {true, false, false}}));
    const std::vector<std::string> events = frontEnd.Events();
    // One refresh for each of the two clicks, and none for the start.
    EXPECT_EQ(std::count(events.begin(), events.end(), "refresh qr"), 2);
}

// A change that cannot be kept is said on a warning box: the user clicked, the log may be off.
TEST_F(SessionFixture, APairingChangeThatCannotBeKeptIsSaid) {
    testing::TemporaryFolder folder;
    // A plain file takes the name that the settings path below needs as a folder, so saving there
    // must fail. The temporary stream closes it at the end of the statement.
    std::ofstream(folder.Path() / "velquor") << "not a folder";
    PairingKey pairing(SettingsFile(folder.Path() / "velquor" / "velquor.conf", ReplaceFileDurably),
                       [](std::span<std::uint8_t>) { return true; });
    DesktopSession session(frontEnd, frontEnd.ui, addresses, {false, true, 8080, &pairing});
    frontEnd.Then([] { return true; }, [&] { session.PairingItems().RequireClicked(); });
    frontEnd.Then([] { return true; }, [&] { session.RequestExit(0); });
    EXPECT_EQ(session.Run(server, nullptr), 0);
    // The click takes effect although it could not be saved: the key is required for this run, and
    // the menu's last state agrees.
    EXPECT_TRUE(pairing.Required());
    const std::vector<std::string> events = frontEnd.Events();
    // A prefix is enough, since the front end records just the start of the text.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& event) {
        return event.rfind("box The pairing key is kept", 0) == 0;
    }));
    // Nothing was loaded, so the run begins without a required key.
    EXPECT_EQ(frontEnd.pairingItems.front(), (PairingMenuState{true, false, false}));
    EXPECT_EQ(frontEnd.pairingItems.back(), (PairingMenuState{true, true, true}));
}

}  // namespace
}  // namespace velquor
